// Exit statuses of the command-line programs (also listed in --help).
#pragma once

#include <string>

namespace updater::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUpdateFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDevice = 3;
inline constexpr int kExitDowngradeRefused = 4;
inline constexpr int kExitSampleRefused = 5;
inline constexpr int kExitNoBootloaderAfterEntry = 6;  // receiver only

// The statuses one command of one program can end with.
inline std::string ExitStatusHelp(bool hasBootloaderEntry, bool list) {
    if (list)
        return "Exit status:\n"
               "  0  a device of this product is present\n"
               "  2  usage error\n"
               "  3  no device of this product was found\n";
    std::string help =
        "Exit status:\n"
        "  0  the update was verified\n"
        "  1  the update failed; the device's message is on standard error\n"
        "  2  usage error\n"
        "  3  no device of this product was found\n"
        "  4  the device has a newer release (see --allow-downgrade)\n"
        "  5  refused: this build carries sample firmware and updates only the emulated device\n";
    if (hasBootloaderEntry) help += "  6  the bootloader did not appear after the receiver was asked to enter it\n";
    return help;
}

}  // namespace updater::cli
