// The record an update run leaves in the update history. Writing it never
// changes the run's result: what goes wrong is one note on standard error.
#pragma once

#include <chrono>
#include <ostream>

#include "cli/command.h"
#include "cli/update_printers.h"

namespace updater::cli {

// Records the run that `report` ends, unless it found no device or the user
// turned the history off (UPDATER_HISTORY=off).
void RecordUpdate(const CommandRun& run, const UpdateReport& report, std::chrono::system_clock::time_point started,
                  std::chrono::steady_clock::duration took, bool interrupted, std::ostream& err);

}  // namespace updater::cli
