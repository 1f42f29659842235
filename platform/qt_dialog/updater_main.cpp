// A dialog program on the system's HID devices, built once per product
// (program_product.h names it). Only a product that switches from its
// application mode carries the bootloader entry and the rumble cue.
#include <QApplication>

#include <utility>

#include "bootentry/system_application_mode_switch.h"
#include "common/system_clock.h"
#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "platform/qt_dialog/run_dialog_program.h"
#include "program_product.h"

int main(int argc, char** argv) {
    using namespace updater;
    QApplication app(argc, argv);
    SystemClock clock;
    auto bus = MakeSystemHidBus();
    auto hotplug = MakeSystemHotplugSource(clock);
    const FirmwarePackage& package = ProgramFirmware();
    ApplicationModeSwitch switchApplicationMode;
    if constexpr (kProgramProfile.switchesApplicationMode)
        switchApplicationMode = MakeSystemApplicationModeSwitch(clock, package.MayChange(false));
    return qt::RunDialogProgram(kProgramProfile, package, *bus, clock, std::move(switchApplicationMode),
                                hotplug.get());
}
