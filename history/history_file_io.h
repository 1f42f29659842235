// What the history file needs of the system, one implementation a system
// (history_file_io_posix.cpp, history_file_io_win32.cpp).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "history/history_file.h"

namespace updater {

// Appends the line `makeLine` gives (one whole record and its newline,
// made under the lock) in a single write, under the history's lock, into the
// file's existing folder; then, still under it, keeps the newest
// `maxRecords` lines. A failed trim loses nothing and is tried again at the
// next append.
std::optional<HistoryError> AppendUnderLock(const std::filesystem::path& path,
                                            const std::function<std::string()>& makeLine, std::size_t maxRecords);

// The lock file beside the history, and the file a trim writes before the rename.
std::filesystem::path LockPathOf(const std::filesystem::path& path);
std::filesystem::path TrimPathOf(const std::filesystem::path& path);

}  // namespace updater
