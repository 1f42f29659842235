// The receiver's application mode for its command-line program: the scan by
// the table, the rumble cue on the system's controller and the entry request.
#pragma once

#include "cli/updater_cli.h"

namespace updater::cli {

ApplicationMode ReceiverApplicationMode(Clock& clock);

}  // namespace updater::cli
