// update --all: every device of the product present, updated together,
// each on its own link and thread, at most --jobs at once, each by the rules
// of a single update.
#pragma once

#include "cli/command.h"

namespace updater::cli {

int RunUpdateAll(CommandRun& run);

// An interruption before any device began flashing: the JSON of --all.
void UpdateAllInterruptedBeforeFlashing(const InterruptedRun& run);

}  // namespace updater::cli
