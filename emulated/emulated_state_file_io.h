// What keeping the emulated device's state in a file needs of the system,
// one implementation a system (emulated_state_file_io_posix.cpp, _win32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace updater {

// A lock on a state file, held while one run uses the state: a second run
// on the same file would otherwise read a state the first is changing, and
// one of the two would lose its writes. The system releases it with the
// process, so a killed run leaves none behind.
class EmulatedStateLock {
public:
    virtual ~EmulatedStateLock() = default;
};

struct EmulatedStateLockResult {
    std::unique_ptr<EmulatedStateLock> lock;
    bool inUse = false;   // another run holds it
    std::string problem;  // why there is no lock, with the system's reason
};

// Takes the lock on `target` (a file beside it, ".lock"), without waiting.
EmulatedStateLockResult LockEmulatedStateFile(const std::filesystem::path& target);

// Writes `text` into `path`, a new file (replacing one left by a killed run
// of the same process id); returns the system's reason, or nothing.
std::string WriteWholeFile(const std::filesystem::path& path, std::string_view text);

// A temporary name beside `target` that no other running process uses.
std::filesystem::path ProcessTemporaryPath(const std::filesystem::path& target);

}  // namespace updater
