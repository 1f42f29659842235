#include <QApplication>

#include "common/system_clock.h"
#include "device/system_hid_bus.h"
#include "firmware/packaged_firmware.h"
#include "platform/qt_dialog/run_dialog_program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    updater::SystemClock clock;
    auto bus = updater::MakeSystemHidBus();
    return updater::qt::RunDialogProgram(updater::kGamepadProfile, updater::GamepadFirmware(), *bus, clock, {});
}
