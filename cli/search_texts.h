// What the command line says when the search did not end at our bootloader.
#pragma once

#include <string>

#include "cli/product.h"
#include "device/device_scan.h"

namespace updater::cli {

// "No receiver was found, ..."
std::string NoDeviceText(const ProgramInfo& program);

std::string NoBootloaderAfterEntryText(const ProgramInfo& program);

// What was found instead, a line each: a bootloader that is another
// product's, or one that did not answer. Empty when there was none.
std::string FoundInsteadText(const ScanReport& report);

}  // namespace updater::cli
