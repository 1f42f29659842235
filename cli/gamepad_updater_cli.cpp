/*
 * Runs the shared updater command line for the gamepad and returns its exit status.
 */
#include "cli/updater_cli.h"
#include "firmware/packaged_firmware.h"

int main(int argc, char** argv) {
    using namespace updater;
    return cli::RunUpdaterCli({kGamepadProfile, GamepadFirmware(), "Updates the firmware of the gamepad over USB."},
                              argc, argv);
}
