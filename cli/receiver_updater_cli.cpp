#include "cli/updater_cli.h"

int main(int argc, char** argv) {
    const updater::cli::ProgramInfo program{
        "receiver_updater_cli", "Updates the firmware of the wireless receiver (dongle) over USB.", true};
    return updater::cli::RunUpdaterCli<updater::ReceiverProfile>(program, argc, argv);
}
