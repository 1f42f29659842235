// One device of update --all: what the search found of it, its row in the
// progress and how its update ended.
#pragma once

#include <cstddef>

#include "cli/device_jobs.h"
#include "cli/update_printers.h"

namespace updater::cli {

// One device's place in the run: what was found, and how it ended.
struct DeviceRun {
    FoundDevice found = {};
    bool enteredBootloader = false;
    std::size_t row = 0;
    UpdateReport report = {};
    // It was reached: its result goes into the history.
    bool recorded = true;
};

}  // namespace updater::cli
