// The dialog's cold start: builds the receiver's dialog with its dialog
// object (no device), shows it, and exits as soon as it is on screen.
// bench/run times the whole process from spawn to exit.
#include <QApplication>
#include <QTimer>

#include "app/update_firmware_dlg.h"
#include "common/system_clock.h"
#include "emulated/emulated_hid_bus.h"
#include "platform/qt_dialog/run_dialog_program.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    updater::SystemClock clock;
    updater::EmulatedHidBus bus;
    return updater::qt::RunDialogProgram<updater::ReceiverProfile>(
        bus, clock, nullptr, [](updater::qt::QtUpdateDialog& view) {
            QTimer::singleShot(0, &view, [&view] { view.close(); });
        });
}
