#include "cli/updater_cli.h"

int main(int argc, char** argv) {
    const updater::cli::ProgramInfo program{
        "gamepad_updater_cli", "Updates the firmware of the gamepad over USB.", false};
    return updater::cli::RunUpdaterCli<updater::GamepadProfile>(program, argc, argv);
}
