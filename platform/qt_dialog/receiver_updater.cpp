/*
 * Runs the update dialog for the receiver on the system's HID devices: main builds the clock, bus,
 * application-mode switch and hotplug source, and lends them to the dialog program.
 */
#include <QApplication>

#include "bootentry/receiver_application_mode.h"
#include "bootentry/system_rumble_port.h"
#include "common/system_clock.h"
#include "device/permission_advice.h"
#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "firmware/packaged_firmware.h"
#include "platform/qt_dialog/run_dialog_program.h"

int main(int argc, char** argv) {
    using namespace updater;
    QApplication app(argc, argv);
    // Declared before the objects that are given it, so it is destroyed after them.
    SystemClock clock;
    auto bus = MakeSystemHidBus();
    ReceiverApplicationMode applicationMode(clock, MakeSystemRumblePort());
    auto hotplug = MakeSystemHotplugSource(clock);
    return qt::RunDialogProgram(kReceiverProfile, ReceiverFirmware(), *bus, clock, &applicationMode, hotplug.get(),
                                SystemPermissionAdvice);
}
