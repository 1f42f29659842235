// Who holds a flock on a file, as far as the system tells: /proc/locks
// names the process by the locked file's device and inode, and
// /proc/PID/cmdline names its program. Either may be unknown: /proc mounted
// with hidepid, or a process of another PID namespace (printed as 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/hid_bus.h"

namespace updater {

// The file a lock is on, as /proc/locks prints it: "MAJ:MIN:INODE", the
// device's numbers in hex, the inode in decimal.
struct LockedFileId {
    unsigned major = 0;
    unsigned minor = 0;
    std::uint64_t inode = 0;
};

// The process of the first FLOCK lock held on `file` in `procLocks` (the
// text of /proc/locks); waiters ("->") and other kinds of lock are passed
// over.
std::optional<std::int64_t> FlockHolderProcess(std::string_view procLocks, const LockedFileId& file);

// The program's name of process `pid`: argv[0]'s base name from
// <procRoot>/PID/cmdline (comm is cut to 15 characters), else comm.
std::optional<std::string> ProgramOfProcess(const std::string& procRoot, std::int64_t pid);

// The holder of the flock on the file open as `fd`, from the files under
// `procRoot` ("/proc"; another root for tests).
DeviceHolder FlockHolder(const std::string& procRoot, int fd);

}  // namespace updater
