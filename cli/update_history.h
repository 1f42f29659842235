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

// Records an update that an interruption ends before flashing, once the
// bootloader had reported `releaseBefore`. Called from the interruption's
// thread, so it knows only what the run shares with it: not the device's path.
void RecordInterruptedBeforeFlashing(const ProgramInfo& program, const Product& product, const Options& options,
                                     std::uint32_t releaseBefore, std::chrono::system_clock::time_point started,
                                     std::chrono::steady_clock::duration took, std::ostream& err);

}  // namespace updater::cli
