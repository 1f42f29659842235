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
    // Of the product's ids (or ids unknown), held by another program: not
    // asked, so their release is unknown. Not among `scan`'s unopened.
    std::vector<ScanReport::Unopened> bootloadersInUse;
    std::vector<ScanReport::Unopened> applicationModeInUse;
    int exitStatus = 0;
};

void PrintListText(const ProgramInfo& program, const ListReport& report, bool all);
void PrintListJson(const ProgramInfo& program, const FirmwarePackage& package, const ListReport& report, bool all);

}  // namespace updater::cli
