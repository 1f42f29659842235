// What `list` prints: text on standard output (its notes on standard error),
// or one JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/product.h"
#include "device/bootloaders_present.h"
#include "device/device_scan.h"

namespace updater::cli {

// What one look at the bus found.
struct ListReport {
    std::vector<PresentBootloader> bootloaders;
    bool hasApplicationMode = false;
    std::vector<ScanReport::Examined> applicationMode;  // running the product's firmware
    bool entryRequestIsSample = false;
    ScanReport scan;  // the bootloader scan's, with what could not be opened
    int exitStatus = 0;
};

void PrintListText(const ProgramInfo& program, const ListReport& report, bool all);
void PrintListJson(const ProgramInfo& program, const FirmwarePackage& package, const ListReport& report, bool all);

}  // namespace updater::cli
