// `list`: look once and show the devices of this product that are present;
// installs nothing.
#pragma once

#include "cli/command.h"

namespace updater::cli {

Command ListCommand();

}  // namespace updater::cli
