// The gamepad's command-line program on the emulated bus of the tests'
// build (tests/support/cli_test_seam.h: UPDATER_TEST_EMULATED_DEVICES), each
// exchange paced by full-speed USB's frames (usb_frame_bus.h): what bench/run
// times update --all with against the update of one device.
#include "bench/usb_frame_bus.h"
#include "cli/this_program.h"
#include "cli/updater_cli.h"
#include "tests/support/cli_test_seam.h"

int main(int argc, char** argv) {
    auto product = updater::cli::ThisProgramsProduct();
    product.emulatedSeam = updater::testing::EmulatedBusSeamFromEnvironment();
    product.emulatedSeam.wrap = [](updater::HidBus& emulated) -> std::unique_ptr<updater::HidBus> {
        return std::make_unique<updater::bench::FramePacedHidBus>(emulated);
    };
    return updater::cli::RunUpdaterCli(product, argc, argv);
}
