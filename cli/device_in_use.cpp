#include "cli/device_in_use.h"

#include <cstdio>
#include <iostream>

#include "cli/search_texts.h"

namespace updater::cli {

UpdateReport InUseEnded(const ProgramInfo& program, std::vector<ScanReport::Unopened> inUse, bool enteredBootloader) {
    std::string first;
    for (const auto& device : inUse) {
        const std::string text = DeviceInUseText(program, device);
        if (first.empty()) first = text;
        std::cerr << text << "\n";
    }
    if (enteredBootloader) std::cerr << LeftInBootloaderText(program) << "\n";
    return {.result = UpdateResult::kBusy,
            .error = std::move(first),
            .enteredBootloader = enteredBootloader,
            .inUse = std::move(inUse)};
}

std::string InUseWaitingNotice(const ProgramInfo& program, const std::vector<ScanReport::Unopened>& inUse,
                               double seconds) {
    char amount[32];
    std::snprintf(amount, sizeof amount, "%g", seconds);
    std::string notice;
    for (const auto& device : inUse)
        notice += "The " + program.product + " at " + device.path + " is " + InUseByText(device.error.holder) +
                  "; waiting up to " + amount + " s for it to be free.\n";
    return notice;
}

std::string InUseLines(const std::vector<ScanReport::Unopened>& inUse) {
    std::string lines;
    for (const auto& device : inUse) lines += "  " + device.path + "  " + InUseByText(device.error.holder) + "\n";
    return lines;
}

}  // namespace updater::cli
