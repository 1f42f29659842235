/*
 * Runs the update dialog against the system's own HID bus, hotplug source and clock, and exits
 * with the dialog program's result. The clock is declared before the hotplug source made from it,
 * so it is destroyed later.
 */
#include <QApplication>

#include "common/system_clock.h"
#include "device/permission_advice.h"
#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "firmware/packaged_firmware.h"
#include "platform/qt_dialog/run_dialog_program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    updater::SystemClock clock;
    auto bus = updater::MakeSystemHidBus();
    auto hotplug = updater::MakeSystemHotplugSource(clock);
    return updater::qt::RunDialogProgram(updater::kGamepadProfile, updater::GamepadFirmware(), *bus, clock, nullptr,
                                         hotplug.get(), updater::SystemPermissionAdvice);
}
