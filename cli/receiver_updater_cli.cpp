#include "cli/updater_cli.h"

int main(int argc, char** argv) {
    using updater::ReceiverProfile;
    const updater::cli::ProgramInfo program{
        "receiver_updater_cli", "Updates the firmware of the wireless receiver (dongle) over USB.", true,
        std::string(ReceiverProfile::kName), ReceiverProfile::kBlockCount};
    return updater::cli::RunUpdaterCli<ReceiverProfile>(program, argc, argv);
}
