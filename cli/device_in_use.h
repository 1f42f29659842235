// What `update` says and reports when the device it would update is locked
// by another program: nothing was sent to it, and no record is kept.
#pragma once

#include <string>
#include <vector>

#include "cli/product.h"
#include "cli/update_printers.h"
#include "device/device_scan.h"

namespace updater::cli {

// Says on standard error which devices are in use and by whom, a line each
// ("The receiver at PATH is in use by another program (...). Close it and
// run again."), and ends the run busy.
UpdateReport InUseEnded(const ProgramInfo& program, std::vector<ScanReport::Unopened> inUse, bool enteredBootloader);

// With --wait, when the first look found it in use: "The receiver at PATH
// is in use by another program (...); waiting up to 5 s for it to be
// free.", a line each.
std::string InUseWaitingNotice(const ProgramInfo& program, const std::vector<ScanReport::Unopened>& inUse,
                               double seconds);

// Among the bootloaders listed to choose from, those that could not be
// asked: "  PATH  in use by another program (...)\n" each.
std::string InUseLines(const std::vector<ScanReport::Unopened>& inUse);

}  // namespace updater::cli
