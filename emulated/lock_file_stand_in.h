// Another program's lock on an emulated device, played by a file, for the
// demos driven from outside: while the file exists, the device is held
// elsewhere (EmulatedLocks::HoldElsewhere): every open and claim of it is
// refused (kBusy, nothing sent) with the holder the file's first line names
// ("PROGRAM PROCESS", "-" where unknown; an empty file names nobody).
// Removing the file is the other program's end.
#pragma once

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "emulated/emulated_hid_bus.h"

namespace updater {

// The holder a lock file names.
inline DeviceHolder HolderInLockFile(const std::filesystem::path& lockFile) {
    std::ifstream file(lockFile);
    std::string line;
    std::getline(file, line);
    std::istringstream words(line);
    std::string program, process;
    words >> program >> process;
    DeviceHolder holder;
    if (!program.empty() && program != "-") holder.program = program;
    std::int64_t id = 0;
    const char* end = process.data() + process.size();
    if (!process.empty() && std::from_chars(process.data(), end, id).ec == std::errc{}) holder.process = id;
    return holder;
}

// Holds `device` on `bus` for another program while `lockFile` exists.
inline void HoldWhileLockFileExists(EmulatedHidBus& bus, const EmulatedDevice& device,
                                    std::filesystem::path lockFile) {
    DeviceHolder holder = HolderInLockFile(lockFile);
    bus.Locks()->HoldElsewhere(&device, std::move(holder), [lockFile] { return std::filesystem::exists(lockFile); });
}

}  // namespace updater
