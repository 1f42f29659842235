#include "platform/qt_dialog/updater_demo.h"

#include <QApplication>

#include "common/system_clock.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/emulated_hotplug_source.h"
#include "platform/qt_dialog/demo_device.h"
#include "platform/qt_dialog/run_dialog_program.h"

namespace updater::qt {

int RunDemo(const DeviceProfile& profile, const FirmwarePackage& package, const MakeDemoSwitch& makeSwitch, int argc,
            char** argv) {
    QApplication app(argc, argv);
    SystemClock clock;
    EmulatedDeviceConfig config;
    config.identityByte = profile.identityByte;
    config.blockCount = profile.blockCount;
    HoldPackageImage(config, package, (package.fileRelease - 1) & 0xFFFF);
    // The receiver arrives running its firmware, so the whole road is seen:
    // the switch into its bootloader, identification, the update.
    config.startsInApplicationMode = profile.switchesApplicationMode;
    auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
    EmulatedHidBus bus;
    bus.AddDevice(device);
    DemoDevice demo(device, /*arriveAfterMs=*/1500, /*returnAfterMs=*/2000);
    const auto applicationMode = makeSwitch ? makeSwitch(clock) : nullptr;
    EmulatedHotplugSource hotplug(bus, clock);
    return RunDialogProgram(profile, package, bus, clock, applicationMode.get(), &hotplug, {});
}

}  // namespace updater::qt
