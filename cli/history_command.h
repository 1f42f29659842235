// `history`: the update attempts of this product that reached a device,
// oldest first, from the update history; touches no device.
#pragma once

#include "cli/command.h"

namespace updater::cli {

Command HistoryCommand();

}  // namespace updater::cli
