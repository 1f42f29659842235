#include <QApplication>

#include "cli/system_hid_bus.h"
#include "cli/system_rumble_port.h"
#include "common/system_clock.h"
#include "platform/qt_dialog/run_dialog_program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    updater::SystemClock clock;
    auto bus = updater::MakeSystemHidBus();
    auto rumble = updater::MakeSystemRumblePort();
    return updater::qt::RunDialogProgram<updater::ReceiverProfile>(*bus, clock, rumble.get());
}
