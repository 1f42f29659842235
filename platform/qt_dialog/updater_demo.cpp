#include "platform/qt_dialog/updater_demo.h"

#include <QApplication>

#include "bootentry/receiver_application_mode.h"
#include "common/system_clock.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/emulated_hotplug_source.h"
#include "platform/qt_dialog/demo_device.h"
#include "platform/qt_dialog/run_dialog_program.h"

namespace updater::qt {

int RunDemo(const DeviceProfile& profile, const FirmwarePackage& package, int argc, char** argv) {
    QApplication app(argc, argv);
    SystemClock clock;
    EmulatedDeviceConfig config;
    config.identityByte = profile.identityByte;
    config.blockCount = profile.blockCount;
    config.initialImage = MakeDeviceImage(package, (package.fileRelease - 1) & 0xFFFF);
    // The receiver arrives running its firmware, so the whole road is seen:
    // the switch into its bootloader, identification, the update.
    config.startsInApplicationMode = profile.switchesApplicationMode;
    auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
    EmulatedHidBus bus;
    bus.AddDevice(device);
    DemoDevice demo(device, /*arriveAfterMs=*/1500, /*returnAfterMs=*/2000);
    // The emulated receiver has no controller to rumble.
    ReceiverApplicationMode applicationMode(clock, nullptr);
    EmulatedHotplugSource hotplug(bus, clock);
    return RunDialogProgram(profile, package, bus, clock, profile.switchesApplicationMode ? &applicationMode : nullptr,
                            &hotplug, {});
}

}  // namespace updater::qt
