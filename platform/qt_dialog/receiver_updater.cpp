#include <QApplication>

#include "bootentry/application_mode_switch.h"
#include "bootentry/system_rumble_port.h"
#include "common/system_clock.h"
#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "firmware/packaged_firmware.h"
#include "platform/qt_dialog/run_dialog_program.h"

int main(int argc, char** argv) {
    using namespace updater;
    QApplication app(argc, argv);
    SystemClock clock;
    auto bus = MakeSystemHidBus();
    auto rumble = MakeSystemRumblePort();
    auto hotplug = MakeSystemHotplugSource(clock);
    const FirmwarePackage& package = ReceiverFirmware();
    return qt::RunDialogProgram(kReceiverProfile, package, *bus, clock,
                                MakeApplicationModeSwitch(rumble.get(), clock, package.MayChange(false)), hotplug.get());
}
