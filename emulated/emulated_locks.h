// The locks on emulated devices, as the system keeps them for every program:
// a device held by one program cannot be opened or claimed by another. The
// emulated devices live in one process, so a test plays the other programs:
// another bus that shares this table (a second program of the same test),
// or a hold placed by hand, which frees itself when its condition says so
// (at a time on a fake clock, after so many refusals).
//
// A device is keyed by itself, not by its node: its hold covers its place,
// and so its restart into the bootloader and its replug.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "device/hid_bus.h"

namespace updater {

class EmulatedDevice;

// What a bus did with a device's lock, as a test reads it back.
enum class LockEventKind {
    kOpened,         // an open took the device's lock
    kClosed,         // the handle went, and its lock with it
    kClaimed,        // its place was claimed
    kClaimReleased,  // the claim went
    kRefused,        // an open or a claim found it held by another program: nothing was sent
};

struct LockEvent {
    LockEventKind kind;
    const EmulatedDevice* device;
    // The output reports the device had taken when it happened.
    std::uint32_t reportsBefore;
    friend bool operator==(const LockEvent&, const LockEvent&) = default;
};

class EmulatedLocks {
public:
    // Who asks: one per program (bus) sharing the table.
    using Owner = const void*;

    // Takes a hold on `device` for `owner` (an open's or a claim's), unless
    // another owner holds it: then nothing is taken and the holder is told.
    // Holds of one owner add up.
    std::optional<DeviceHolder> Take(Owner owner, const EmulatedDevice* device);
    void Release(Owner owner, const EmulatedDevice* device);

    // How this owner is named to the others (its program, its process).
    void Name(Owner owner, DeviceHolder name);

    // A hold of another program that no bus of the test stands for, named
    // `holder` as the system would tell it (either part may be unknown).
    // `stillHeld`, asked at each attempt, lets it go once it says false;
    // null: held until Free.
    void HoldElsewhere(const EmulatedDevice* device, DeviceHolder holder, std::function<bool()> stillHeld = {});
    void Free(const EmulatedDevice* device);

    // Whether `owner` holds `device` now.
    bool Holds(Owner owner, const EmulatedDevice* device) const;

private:
    struct Hold {
        Owner owner = nullptr;  // null: held elsewhere
        std::size_t count = 0;
        DeviceHolder holder;
        std::function<bool()> stillHeld;
    };
    mutable std::mutex m_mutex;
    std::map<const EmulatedDevice*, Hold> m_holds;
    std::map<Owner, DeviceHolder> m_names;
};

}  // namespace updater
