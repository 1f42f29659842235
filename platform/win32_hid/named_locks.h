// Device locks as named kernel objects, seen by every program of every user.
//
// A lock is held while this process has its event open: the process that
// creates the event holds it, and one that finds it existing is refused.
// Ownership of a mutex is not used, since it belongs to a thread and is
// abandoned when that thread ends (the scan and the update run on different
// threads). Windows closes the handle when the process ends, however it
// ends, so no lock outlives its program.
//
// The holder also publishes its process id and program name in a small
// file mapping beside the lock, which a refused program reads to name it.
// The refusal itself rests on the event alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "device/hid_bus.h"
#include "platform/win32_hid/hid_calls.h"

namespace updater::win32 {

// The kernel objects' names for the lock `key` ("place:usb:pci1400-2.3",
// "node:\\?\hid#..."): no backslash after the namespace, case folded, and a
// key too long for a name cut and told apart by its hash.
std::string LockEventName(const std::string& key);
std::string HolderRecordName(const std::string& nameSpace, const std::string& key);  // "Global", "Local"

class NamedLocks;

// One use of a lock by this process; the last one to go lets the lock go.
class NamedLockHold {
public:
    NamedLockHold(std::shared_ptr<NamedLocks> locks, std::string key);
    ~NamedLockHold();
    NamedLockHold(const NamedLockHold&) = delete;
    NamedLockHold& operator=(const NamedLockHold&) = delete;

private:
    std::shared_ptr<NamedLocks> m_locks;
    std::string m_key;
};

// The locks this process holds, each with how many uses share it, so that a
// claim and the opens at its place, and opens on several threads, share one
// hold. Thread-safe.
class NamedLocks : public std::enable_shared_from_this<NamedLocks> {
public:
    // The table every bus of this process uses.
    static std::shared_ptr<NamedLocks> ForProcess();

    // Takes the lock `key` or shares this process's hold on it. Null with
    // `error` kBusy and the holder (as far as it published itself) when
    // another process holds it, or kOther when the system made no lock.
    std::unique_ptr<NamedLockHold> Take(const std::shared_ptr<HidCalls>& calls, const std::string& key,
                                        OpenError& error);

    // How many locks this process holds now.
    std::size_t Held();

private:
    friend class NamedLockHold;
    void Release(const std::string& key);

    struct Entry {
        std::shared_ptr<HidCalls> calls;
        FileHandle event = nullptr;
        FileHandle record = nullptr;  // null when the holder could not publish itself
        int uses = 0;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_held;
};

}  // namespace updater::win32
