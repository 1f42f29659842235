// A command-line program, built once per product (program_product.h names
// it).
#include "cli/interruptions.h"
#include "cli/this_program.h"
#include "cli/updater_cli.h"

int main(int argc, char** argv) {
    // Before anything else: an interruption from here on ends the run as one.
    updater::cli::HoldInterruptionsFromTheStart();
    return updater::cli::RunUpdaterCli(updater::cli::ThisProgramsProduct(), argc, argv);
}
