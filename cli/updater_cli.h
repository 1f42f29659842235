// The command-line front end, on the update engine. Each *_updater_cli
// program runs it with its own product.
#pragma once

#include "cli/product.h"

namespace updater::cli {

int RunUpdaterCli(const Product& product, int argc, char** argv);

}  // namespace updater::cli
