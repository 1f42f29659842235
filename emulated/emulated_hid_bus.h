// A HID bus made of emulated devices and foreign stand-ins, in a fixed order.
// Devices can be plugged and unplugged while it is in use.
//
// Node paths are handed out as the system hands out device nodes: each
// arrival takes the lowest number no present interface holds, so a device
// that leaves and comes back (a replug, a restart into its bootloader) may
// come back at another path when another took its number meanwhile. Its
// location stays: the emulated device added i-th (from 0) is plugged in at
// "usb:0-<i+1>" for good. Foreign stand-ins have no location.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/hid_bus.h"
#include "emulated/emulated_device.h"
#include "emulated/emulated_locks.h"

namespace updater {

class EmulatedHeldLock;

class EmulatedHidBus final : public HidBus {
public:
    // `idsAtEnumeration`: whether InterfaceAt tells the ids without an open,
    // as on Linux; false behaves like Windows, where a handle is needed.
    explicit EmulatedHidBus(bool idsAtEnumeration = true) : m_idsAtEnumeration(idsAtEnumeration) {}
    ~EmulatedHidBus() override;
    EmulatedHidBus(const EmulatedHidBus&) = delete;
    EmulatedHidBus& operator=(const EmulatedHidBus&) = delete;

    // Told of every arrival and removal on the bus: a device added or
    // plugged, unplugged or restarting, a foreign interface added. It plays
    // the system's hotplug events (EmulatedHotplugSource). Null: nobody.
    // Returns only when no call of the previous listener is under way.
    void SetHotplugListener(std::function<void()> listener);

    // A present emulated device (present as long as it says so).
    void AddDevice(std::shared_ptr<EmulatedDevice> device);
    // The emulated device that `name` (a node path as it is now, or a
    // location) names; null when none does.
    std::shared_ptr<EmulatedDevice> DeviceNamed(std::string_view name);

    // Somebody else's HID interface. `openError` other than kNone makes
    // it unopenable; `attributesFail` makes its ids unreadable.
    struct Foreign {
        HidIds ids;
        OpenError openError = OpenErrorKind::kNone;
        bool attributesFail = false;
    };
    // Returns its path, for RemoveForeign.
    std::string AddForeign(Foreign foreign);
    // Unplugs a foreign interface for good; its path is free again, as the
    // system hands a freed device node to the next arrival.
    void RemoveForeign(const std::string& path);

    // How often anything opened, or wrote to, the foreign interfaces.
    std::size_t ForeignOpens() const;
    std::size_t ForeignWrites() const;
    std::size_t Enumerations() const;

    // The locks on its devices, which every program's bus sees alike: a
    // test gives a second bus over the same devices this bus's table to
    // play a second program. Each open and claim takes the device's lock
    // first; one held by another program is refused (kBusy, with the
    // holder) and sent nothing.
    std::shared_ptr<EmulatedLocks> Locks() const { return m_locks; }
    void ShareLocks(std::shared_ptr<EmulatedLocks> locks) { m_locks = std::move(locks); }
    // How this bus's program is named to the others.
    void NameProgram(DeviceHolder name) { m_locks->Name(this, std::move(name)); }
    // What this bus did with its devices' locks, in order.
    std::vector<LockEvent> LockEvents() const;
    // Whether this bus's program holds the device's lock now.
    bool HoldsLock(const EmulatedDevice& device) const { return m_locks->Holds(this, &device); }

    void BeginScan(std::span<const HidIds> only) override;
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override;
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override;
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override;

private:
    void NotifyHotplug();
    // Takes `device`'s lock for this bus's program, or sets `error` (kBusy,
    // the holder) and takes nothing.
    std::unique_ptr<EmulatedHeldLock> TakeLock(const std::shared_ptr<EmulatedDevice>& device, LockEventKind taken,
                                               LockEventKind released, OpenError& error);
    // The lowest number no entry's path holds.
    std::size_t FreeNumberLocked() const;

    struct Entry {
        // In its path; none while the device is away, whose number is then
        // free for the next arrival.
        std::optional<std::size_t> number;
        std::string path;
        std::string location;                    // empty for a foreign one
        std::shared_ptr<EmulatedDevice> device;  // null for a foreign one
        Foreign foreign;
        // The device's attachment the number was given for: another one
        // is a new arrival.
        std::uint64_t numberedConnection = 0;
        // When the device last came and last went, in the bus's count of
        // changes: the order the system would have handed out numbers in.
        // Told by the device as it comes or goes, which alternate.
        bool toldPresent = false;
        std::atomic<std::uint64_t> arrivedAt = 0;
        std::atomic<std::uint64_t> leftAt = 0;
    };
    // Frees the numbers of devices that went and numbers those that came
    // since the last look, in the order they did, as the system would have
    // at the time.
    void RenumberLocked();
    void NumberLocked(Entry& entry, std::uint64_t connection);
    struct PresentEntry {
        const Entry* entry;
        HidIds ids;
    };
    std::vector<PresentEntry> PresentLocked();

    const bool m_idsAtEnumeration;
    HidIdSet m_only;  // of the current scan, where the ids are enumerated
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::size_t m_devicesAdded = 0;  // for the next one's location
    std::atomic<std::uint64_t> m_changes = 0;
    std::size_t m_enumerations = 0;
    // Shared with the foreign handles, which may outlive a scan.
    struct ForeignCounters {
        std::mutex mutex;
        std::size_t opens = 0;
        std::size_t writes = 0;
    };
    std::shared_ptr<ForeignCounters> m_foreignCounters = std::make_shared<ForeignCounters>();
    std::shared_ptr<EmulatedLocks> m_locks = std::make_shared<EmulatedLocks>();
    // Shared with the handles and claims, which may outlive the bus.
    struct LockLog {
        std::mutex mutex;
        std::vector<LockEvent> events;
        void Add(LockEventKind kind, const EmulatedDevice& device);
    };
    std::shared_ptr<LockLog> m_lockLog = std::make_shared<LockLog>();
    // Its own lock: devices call it with theirs held.
    std::mutex m_listenerMutex;
    std::function<void()> m_hotplugListener;
};

}  // namespace updater
