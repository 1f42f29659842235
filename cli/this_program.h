// The product a command-line program is built for (program_product.h, made
// for each program), with the receiver's switch out of application mode.
// The shipped main runs it; so does the tests' build of the program.
#pragma once

#include <memory>

#include "bootentry/receiver_application_mode.h"
#include "bootentry/system_rumble_port.h"
#include "cli/product.h"
#include "program_product.h"

namespace updater::cli {

// Only a product that switches from its application mode carries the
// bootloader entry and the rumble cue.
inline Product ThisProgramsProduct() {
    Product product{kProgramProfile, ProgramFirmware()};
    if constexpr (kProgramProfile.switchesApplicationMode)
        product.makeApplicationModeSwitch = [](Clock& clock, bool emulated) -> std::unique_ptr<ApplicationModeSwitch> {
            // The emulated receiver has no controller to rumble.
            return std::make_unique<ReceiverApplicationMode>(clock, emulated ? nullptr : MakeSystemRumblePort());
        };
    return product;
}

}  // namespace updater::cli
