// The lock on a place a device is plugged in: a flock on the hub port's
// directory in sysfs, which any user may open and which stays while the
// device behind it re-enumerates. flock conflicts between two opens of one
// file even in one process, so the process keeps one table of the places
// it holds: the claim on a place and this program's own opens there share
// one lock, however many threads take it.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>

#include "device/hid_bus.h"

namespace updater {

class PlaceLockTable;

// One share of this process's lock on a place; the last share to go lets it
// go. Empty: no place is held.
class PlaceHold {
public:
    PlaceHold() = default;
    PlaceHold(PlaceHold&& other) noexcept;
    PlaceHold& operator=(PlaceHold&& other) noexcept;
    ~PlaceHold();

    bool Holds() const { return m_table != nullptr; }

private:
    friend class PlaceLockTable;
    PlaceHold(PlaceLockTable* table, std::string directory, pid_t owner)
        : m_table(table), m_directory(std::move(directory)), m_owner(owner) {}
    void Release();

    PlaceLockTable* m_table = nullptr;
    std::string m_directory;
    pid_t m_owner = 0;
};

class PlaceLockTable {
public:
    // The process's own table.
    static PlaceLockTable& OfProcess();

    // Takes a share of the lock on `directory` (by its canonical path, the
    // one name the table knows it by), locking it first if this process
    // holds it not yet. False with `error` kBusy and the holder
    // (looked up under `procRoot`) when another program holds it, or with
    // the open's error. A directory that is not there (a kernel that shows
    // no port directories) gives an empty hold: there is nothing to lock.
    bool Acquire(const std::string& directory, const std::string& procRoot, PlaceHold& hold, OpenError& error);

private:
    friend class PlaceHold;
    struct Entry {
        int fd = -1;
        int shares = 0;
    };
    void Release(const std::string& directory, pid_t owner);
    // A child made by fork inherits the table, and the descriptors, of its
    // parent, but none of its holds: it lets go of them (closing, never
    // unlocking, which would unlock the parent too).
    void ForgetInheritedLocked();

    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
    pid_t m_owner = 0;
};

}  // namespace updater
