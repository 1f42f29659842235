// The record an update run leaves in the update history. Writing it never
// changes the run's result: what goes wrong is one note on standard error.
#pragma once

#include <ostream>
#include <string>

#include "cli/command.h"
#include "cli/update_printers.h"

namespace updater::cli {

// Records the run that `report` ends, unless its result leaves no record
// (it found no device to update) or the user turned the history off
// (UPDATER_HISTORY=off). `interrupted`: an interruption came, whatever it did.
void RecordUpdate(const CommandRun& run, const UpdateReport& report, const RunStart& started, bool interrupted,
                  std::ostream& err);

// The device a record names: its node path and where it is plugged in
// (empty where unknown).
struct RecordedDevice {
    std::string path;
    std::string location;
};

// The same for one device of update --all.
void RecordDeviceUpdate(const CommandRun& run, const RecordedDevice& device, const UpdateReport& report,
                        const RunStart& started, bool interrupted, std::ostream& err);

// Records an update that an interruption ends before flashing, once the
// bootloader had reported its release; before then, nothing.
void RecordInterruptedBeforeFlashing(const InterruptedRun& run, std::ostream& err);

}  // namespace updater::cli
