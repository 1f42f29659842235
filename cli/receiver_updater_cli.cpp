/*
 * Starts the shared command line with the receiver's profile, firmware package and switch factory.
 * As that factory is not empty, ProgramInfoOf sets hasBootloaderEntry for this product.
 */
#include "bootentry/receiver_application_mode.h"
#include "bootentry/system_rumble_port.h"
#include "cli/updater_cli.h"
#include "firmware/packaged_firmware.h"

int main(int argc, char** argv) {
    using namespace updater;
    return cli::RunUpdaterCli(
        {kReceiverProfile, ReceiverFirmware(), "Updates the firmware of the wireless receiver (dongle) over USB.",
         [](Clock& clock, bool emulated) -> std::unique_ptr<ApplicationModeSwitch> {
             // The emulated receiver has no controller to rumble.
             return std::make_unique<ReceiverApplicationMode>(clock, emulated ? nullptr : MakeSystemRumblePort());
         }},
        argc, argv);
}
