#include "cli/updater_cli.h"

int main(int argc, char** argv) {
    using updater::GamepadProfile;
    const updater::cli::ProgramInfo program{"gamepad_updater_cli", "Updates the firmware of the gamepad over USB.",
                                            false, std::string(GamepadProfile::kName), GamepadProfile::kBlockCount};
    return updater::cli::RunUpdaterCli<GamepadProfile>(program, argc, argv);
}
