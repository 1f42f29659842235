// A command-line program, built once per product (program_product.h names
// it).
#include "cli/this_program.h"
#include "cli/updater_cli.h"

int main(int argc, char** argv) { return updater::cli::RunUpdaterCli(updater::cli::ThisProgramsProduct(), argc, argv); }
