// A command-line program as the tests build it, for the tests that need the
// test environment's emulated bus (cli_test_seam.h): the shipped program's
// product, with that seam.
#include "cli/this_program.h"
#include "cli/updater_cli.h"
#include "tests/support/cli_test_seam.h"

int main(int argc, char** argv) {
    auto product = updater::cli::ThisProgramsProduct();
    product.emulatedSeam = updater::testing::EmulatedBusSeamFromEnvironment();
    return updater::cli::RunUpdaterCli(product, argc, argv);
}
