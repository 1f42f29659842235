// The demo programs: the dialog with the built-in emulated device.
#pragma once

#include <QApplication>

#include "common/system_clock.h"
#include "emulated/emulated_hid_bus.h"
#include "platform/qt_dialog/demo_device.h"
#include "platform/qt_dialog/run_dialog_program.h"

namespace updater::qt {

template <class Profile>
int RunDemo(int argc, char** argv) {
    QApplication app(argc, argv);
    SystemClock clock;
    const auto& package = Profile::Package();
    EmulatedDeviceConfig config;
    config.identityByte = Profile::kIdentityByte;
    config.blockCount = Profile::kBlockCount;
    config.initialImage = MakeDeviceImage(package, (package.fileRelease - 1) & 0xFFFF);
    // The receiver arrives running its firmware, so the whole road is seen:
    // the switch into its bootloader, identification, the update.
    config.startsInApplicationMode = Profile::kSwitchApplicationMode;
    auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
    EmulatedHidBus bus;
    bus.AddDevice(device);
    DemoDevice demo(device, /*arriveAfterMs=*/1500, /*returnAfterMs=*/2000);
    return RunDialogProgram<Profile>(bus, clock, nullptr);
}

}  // namespace updater::qt
