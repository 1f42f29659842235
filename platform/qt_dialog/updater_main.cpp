// A dialog program on the system's HID devices, built once per product
// (program_product.h names it). Only a product that switches from its
// application mode carries the bootloader entry and the rumble cue.
#include <QApplication>

#include <memory>

#include "bootentry/receiver_application_mode.h"
#include "bootentry/system_rumble_port.h"
#include "common/system_clock.h"
#include "device/permission_advice.h"
#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "platform/qt_dialog/run_dialog_program.h"
#include "program_product.h"

int main(int argc, char** argv) {
    using namespace updater;
    qt::CloseSignals closeSignals;  // before any thread starts
    QApplication app(argc, argv);
    SystemClock clock;
    auto bus = MakeSystemHidBus();
    auto hotplug = MakeSystemHotplugSource(clock);
    std::unique_ptr<ApplicationModeSwitch> applicationMode;
    if constexpr (kProgramProfile.switchesApplicationMode)
        applicationMode = std::make_unique<ReceiverApplicationMode>(clock, MakeSystemRumblePort());
    return qt::RunDialogProgram(kProgramProfile, ProgramFirmware(), *bus, clock, applicationMode.get(), hotplug.get(),
                                SystemPermissionAdvice, &closeSignals);
}
