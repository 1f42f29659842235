// Exit statuses of the command-line programs (each command lists its own in
// --help).
#pragma once

namespace updater::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUpdateFailed = 1;
inline constexpr int kExitUsage = 2;
// --help or --version could not write its text.
inline constexpr int kExitTextNotWritten = 1;
inline constexpr int kExitNoDevice = 3;
inline constexpr int kExitDowngradeRefused = 4;
inline constexpr int kExitSampleRefused = 5;
inline constexpr int kExitNoBootloaderAfterEntry = 6;  // receiver only

}  // namespace updater::cli
