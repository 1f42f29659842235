// A command-line program, built once per product (program_product.h names
// it). Only a product that switches from its application mode carries the
// bootloader entry and the rumble cue.
#include <memory>

#include "bootentry/receiver_application_mode.h"
#include "bootentry/system_rumble_port.h"
#include "cli/interruptions.h"
#include "cli/updater_cli.h"
#include "program_product.h"

int main(int argc, char** argv) {
    using namespace updater;
    // Before anything else: an interruption from here on ends the run as one.
    cli::HoldInterruptionsFromTheStart();
    cli::Product product{kProgramProfile, ProgramFirmware()};
    if constexpr (kProgramProfile.switchesApplicationMode)
        product.makeApplicationModeSwitch = [](Clock& clock, bool emulated) -> std::unique_ptr<ApplicationModeSwitch> {
            // The emulated receiver has no controller to rumble.
            return std::make_unique<ReceiverApplicationMode>(clock, emulated ? nullptr : MakeSystemRumblePort());
        };
    return cli::RunUpdaterCli(product, argc, argv);
}
