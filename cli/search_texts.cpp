#include "cli/search_texts.h"

#include <cstdio>

#include "firmware/device_profile.h"

namespace updater::cli {

std::string NoDeviceText(const ProgramInfo& program) {
    if (program.hasBootloaderEntry)
        return "No " + program.product + " was found, neither in its bootloader (USB id 0079:1836) "
               "nor running its firmware.";
    return "No " + program.product + " in its bootloader was found (USB id 0079:1836).";
}

std::string NoBootloaderAfterEntryText(const ProgramInfo& program) {
    return "The " + program.product + " was asked to restart into its bootloader, but the bootloader did not appear.";
}

std::string FoundInsteadText(const ScanReport& report) {
    std::string text;
    for (const auto& refused : report.refused) {
        text += "  " + refused.path + ": ";
        if (!refused.identity) {
            text += "a bootloader that did not answer\n";
            continue;
        }
        const DeviceProfile* other =
            *refused.identity <= 0xFF ? FindProductByIdentity(static_cast<std::uint8_t>(*refused.identity)) : nullptr;
        char identity[16];
        std::snprintf(identity, sizeof identity, "0x%02X", static_cast<unsigned>(*refused.identity));
        text += other ? "the " + std::string(other->name) + "'s bootloader (identity " + identity + ")\n"
                      : "a bootloader of another product (identity " + std::string(identity) + ")\n";
    }
    return text;
}

}  // namespace updater::cli
