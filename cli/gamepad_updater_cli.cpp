#include "cli/updater_cli.h"
#include "firmware/packaged_firmware.h"

int main(int argc, char** argv) {
    using namespace updater;
    const cli::ProgramInfo program{"gamepad_updater_cli", "Updates the firmware of the gamepad over USB.", false,
                                   std::string(kGamepadProfile.name),
                                   static_cast<std::uint32_t>(kGamepadProfile.blockCount)};
    return cli::RunUpdaterCli(program, {kGamepadProfile, GamepadFirmware(), nullptr}, argc, argv);
}
