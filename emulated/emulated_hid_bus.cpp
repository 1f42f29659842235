#include "emulated/emulated_hid_bus.h"

#include <algorithm>
#include <functional>

namespace updater {

// A lock this program took on a device, let go with its handle or claim.
class EmulatedHeldLock {
public:
    // Takes nothing itself: the lock must already be held by `owner`, as TakeLock ensures, because
    // the destructor releases it unconditionally.
    EmulatedHeldLock(std::shared_ptr<EmulatedLocks> locks, EmulatedLocks::Owner owner, std::shared_ptr<EmulatedDevice> device,
             std::function<void(LockEventKind, const EmulatedDevice&)> log, LockEventKind releaseKind)
        : m_locks(std::move(locks)),
          m_owner(owner),
          m_device(std::move(device)),
          m_log(std::move(log)),
          m_releaseKind(releaseKind) {}
    // Released first and logged second, so the release event is recorded once the table has
    // already let the device go.
    ~EmulatedHeldLock() {
        m_locks->Release(m_owner, m_device.get());
        m_log(m_releaseKind, *m_device);
    }
    // A copy would release the same lock a second time.
    EmulatedHeldLock(const EmulatedHeldLock&) = delete;
    EmulatedHeldLock& operator=(const EmulatedHeldLock&) = delete;

private:
    std::shared_ptr<EmulatedLocks> m_locks;
    EmulatedLocks::Owner m_owner;
    // Shared ownership keeps the device alive until the release, which names it in the lock table
    // by its plain address.
    std::shared_ptr<EmulatedDevice> m_device;
    std::function<void(LockEventKind, const EmulatedDevice&)> m_log;
    LockEventKind m_releaseKind;
};

namespace {

// Holds a device's lock without opening a handle; destroying the claim is what lets the place go.
class EmulatedPlaceClaim final : public PlaceClaim {
public:
    explicit EmulatedPlaceClaim(std::unique_ptr<EmulatedHeldLock> lock) : m_lock(std::move(lock)) {}

private:
    std::unique_ptr<EmulatedHeldLock> m_lock;
};

class EmulatedHandle final : public HidDevice {
public:
    // Expects `connection` to be the attachment current at the open. HandleOpened here and
    // HandleClosed in the destructor pair up, which keeps the device's count of live handles
    // right.
    EmulatedHandle(std::shared_ptr<EmulatedDevice> device, std::uint64_t connection, std::unique_ptr<EmulatedHeldLock> lock)
        : m_device(std::move(device)), m_connection(connection), m_lock(std::move(lock)) {
        m_device->HandleOpened();
    }
    ~EmulatedHandle() override { m_device->HandleClosed(); }
    EmulatedHandle(const EmulatedHandle&) = delete;
    EmulatedHandle& operator=(const EmulatedHandle&) = delete;

    std::optional<HidIds> GetAttributes() override { return m_device->AttributesFor(m_connection); }
    DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override {
        return m_device->Write(m_connection, report, timeoutMs);
    }
    DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
        // Read into a local first, so the caller's report stays untouched when the read fails.
        HidReport received;
        DeviceStatus status = m_device->Read(m_connection, received, timeoutMs);
        if (status) report = received;
        return status;
    }
    bool TakeWaitingReport(HidReport& report) override { return m_device->TakeWaitingReply(m_connection, report); }
    bool GetIndexedString(std::uint32_t index, std::span<std::uint8_t> buffer) override {
        return m_device->StringRequest(m_connection, index, buffer);
    }
    bool IsEmulated() const override { return true; }

private:
    std::shared_ptr<EmulatedDevice> m_device;
    std::uint64_t m_connection;
    std::unique_ptr<EmulatedHeldLock> m_lock;  // last to go: the handle is closed first
};

// Stands for another vendor's device; nothing of ours should ever talk to it.
class ForeignHandle final : public HidDevice {
public:
    ForeignHandle(EmulatedHidBus::Foreign foreign, std::function<void()> countWrite)
        : m_foreign(foreign), m_countWrite(std::move(countWrite)) {}

    std::optional<HidIds> GetAttributes() override {
        if (m_foreign.attributesFail) return std::nullopt;
        return m_foreign.ids;
    }
    // Reports success so that a stray write goes through like a real one and shows only in the
    // count.
    DeviceStatus WriteReport(const HidReport&, std::uint32_t) override {
        m_countWrite();
        return DeviceStatus::Success();
    }
    // Times out at once, without waiting for the limit it was given.
    DeviceStatus ReadReport(HidReport&, std::uint32_t) override {
        return DeviceStatus::Failure(DeviceErrorKind::kTimedOut);
    }
    bool GetIndexedString(std::uint32_t, std::span<std::uint8_t>) override {
        // A string request is traffic to the device too, so it counts as a write although it
        // fails.
        m_countWrite();
        return false;
    }

private:
    EmulatedHidBus::Foreign m_foreign;
    std::function<void()> m_countWrite;
};

}  // namespace

// The observers hold plain pointers to the bus and its entries, while the devices are shared and
// may live on. They are detached before the entries go, or a later plug would call into freed
// memory.
EmulatedHidBus::~EmulatedHidBus() {
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_entries)
        if (entry->device) entry->device->SetPresenceObserver(nullptr);
}

void EmulatedHidBus::SetHotplugListener(std::function<void()> listener) {
    std::lock_guard lock(m_listenerMutex);
    m_hotplugListener = std::move(listener);
}

// The listener runs with m_listenerMutex held, so it must not set a listener itself. It may also
// run under a device's lock, and under m_mutex when a look at a device completes a restart, so it
// must not call back into the bus or the device.
void EmulatedHidBus::NotifyHotplug() {
    std::lock_guard lock(m_listenerMutex);
    if (m_hotplugListener) m_hotplugListener();
}

void EmulatedHidBus::AddDevice(std::shared_ptr<EmulatedDevice> device) {
    {
        std::lock_guard lock(m_mutex);
        auto entry = std::make_unique<Entry>();
        // Incremented before use: the first device added gets "usb:0-1", the second "usb:0-2".
        entry->location = "usb:0-" + std::to_string(++m_devicesAdded);
        entry->device = std::move(device);
        if (entry->device->Present()) NumberLocked(*entry, entry->device->Connection());
        // Must match the device's real state here, because the observer is not told a direction
        // and only flips this flag. A wrong start would put every later stamp in the wrong field.
        entry->toldPresent = entry->number.has_value();
        // Called under the device's lock, so its calls come one at a time.
        entry->device->SetPresenceObserver([this, told = entry.get()] {
            // Nothing here may take m_mutex: RenumberLocked calls Present() with it held, and that
            // call can complete a restart and land here. Hence the atomic stamps, with the
            // numbering left to the next look.
            told->toldPresent = !told->toldPresent;
            (told->toldPresent ? told->arrivedAt : told->leftAt) = ++m_changes;
            NotifyHotplug();
        });
        m_entries.push_back(std::move(entry));
    }
    NotifyHotplug();
}

std::shared_ptr<EmulatedDevice> EmulatedHidBus::DeviceNamed(std::string_view name) {
    std::lock_guard lock(m_mutex);
    RenumberLocked();
    for (const auto& entry : m_entries) {
        if (!entry->device) continue;
        // A location matches even while the device is away. A path counts only with a number,
        // since the old text stays in the entry after the number is freed.
        if (entry->location == name || (entry->number && entry->path == name)) return entry->device;
    }
    return nullptr;
}

std::string EmulatedHidBus::AddForeign(Foreign foreign) {
    std::string path;
    {
        std::lock_guard lock(m_mutex);
        RenumberLocked();
        auto entry = std::make_unique<Entry>();
        entry->number = FreeNumberLocked();
        entry->path = "foreign:" + std::to_string(*entry->number);
        entry->foreign = foreign;
        path = entry->path;
        m_entries.push_back(std::move(entry));
    }
    NotifyHotplug();
    return path;
}

void EmulatedHidBus::RemoveForeign(const std::string& path) {
    {
        std::lock_guard lock(m_mutex);
        auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const auto& entry) { return !entry->device && entry->path == path; });
        // An unknown path, or one of an emulated device, changes nothing and notifies nobody.
        if (found == m_entries.end()) return;
        m_entries.erase(found);
    }
    NotifyHotplug();
}

std::size_t EmulatedHidBus::FreeNumberLocked() const {
    std::size_t number = 0;
    // An empty number equals none, so absent devices block nothing. With 0 and 2 taken the loop
    // stops at 1.
    while (std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& entry) { return entry->number == number; }))
        ++number;
    return number;
}

void EmulatedHidBus::NumberLocked(Entry& entry, std::uint64_t connection) {
    entry.number = FreeNumberLocked();
    entry.path = "emulated:" + std::to_string(*entry.number);
    entry.numberedConnection = connection;
}

// Replays the changes in stamp order. Say A holds 0 and B holds 1, A leaves (1), B leaves (2), B
// returns (3) and A returns (4). Both numbers are freed, then B gets 0 and A gets 1.
void EmulatedHidBus::RenumberLocked() {
    struct Change {
        Entry* entry;
        std::uint64_t at;
        bool arrived;
        std::uint64_t connection;
    };
    std::vector<Change> changes;
    for (const auto& entry : m_entries) {
        if (!entry->device) continue;
        const bool present = entry->device->Present();  // first: a restart due completes here
        const std::uint64_t connection = entry->device->Connection();
        // Present both times but on another attachment: it left and returned between two looks.
        // That yields two changes, a removal and an arrival, so its number is freed and may go to
        // another device.
        const bool again = present && connection != entry->numberedConnection;
        if (entry->number && (!present || again)) changes.push_back({entry.get(), entry->leftAt, false, 0});
        if (present && (!entry->number || again)) changes.push_back({entry.get(), entry->arrivedAt, true, connection});
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at < b.at; });
    for (const Change& change : changes) {
        // Cleared before an arrival is numbered as well, or FreeNumberLocked would count the
        // entry's own old number as taken.
        change.entry->number.reset();
        if (change.arrived) NumberLocked(*change.entry, change.connection);
    }
}

std::size_t EmulatedHidBus::ForeignOpens() const {
    std::lock_guard lock(m_foreignCounters->mutex);
    return m_foreignCounters->opens;
}

std::size_t EmulatedHidBus::ForeignWrites() const {
    std::lock_guard lock(m_foreignCounters->mutex);
    return m_foreignCounters->writes;
}

std::size_t EmulatedHidBus::Enumerations() const {
    std::lock_guard lock(m_mutex);
    return m_enumerations;
}

// The result points into m_entries, so it is valid only while the caller keeps m_mutex.
std::vector<EmulatedHidBus::PresentEntry> EmulatedHidBus::PresentLocked() {
    RenumberLocked();
    std::vector<PresentEntry> present;
    for (const auto& entry : m_entries) {
        if (!entry->number) continue;
        std::optional<HidIds> ids = entry->device ? entry->device->PresentIds() : entry->foreign.ids;
        if (!ids) continue;  // not present
        if (!m_only.Admits(*ids)) continue;
        present.push_back({entry.get(), *ids});  // one look: present and ids agree
    }
    return present;
}

void EmulatedHidBus::BeginScan(std::span<const HidIds> only) {
    std::lock_guard lock(m_mutex);
    ++m_enumerations;
    // Like an enumeration by ids, where the platform enumerates ids at all.
    m_only = m_idsAtEnumeration ? HidIdSet(only) : HidIdSet();
}

// The list is built anew for each index, so it can shift during a scan: if the first of three
// leaves after index 0 was read, the former third is now at index 1 and the second is passed over.
std::optional<HidInterfaceInfo> EmulatedHidBus::InterfaceAt(std::size_t index) {
    std::lock_guard lock(m_mutex);
    auto present = PresentLocked();
    if (index >= present.size()) return std::nullopt;
    HidInterfaceInfo info{present[index].entry->path, std::nullopt, present[index].entry->location};
    if (m_idsAtEnumeration) info.ids = present[index].ids;
    return info;
}

// Goes by path alone, whatever the scan's id filter was. A path kept from an earlier scan opens
// whichever interface holds that number now.
HidDeviceHandle EmulatedHidBus::Open(const HidInterfaceInfo& info, OpenError& error) {
    std::lock_guard lock(m_mutex);
    RenumberLocked();
    for (const auto& entry : m_entries) {
        if (!entry->number || entry->path != info.path) continue;
        if (entry->device) {
            // It may have left since the renumbering above; the search then ends as kGone, before
            // any lock is taken.
            if (!entry->device->Present()) break;
            auto held = TakeLock(entry->device, LockEventKind::kOpened, LockEventKind::kClosed, error);
            if (!held) return nullptr;
            return std::make_unique<EmulatedHandle>(entry->device, entry->device->Connection(), std::move(held));
        }
        {
            std::lock_guard countLock(m_foreignCounters->mutex);
            // Counted before the refusal below, so a failed attempt to open a foreign interface
            // shows as well.
            ++m_foreignCounters->opens;
        }
        if (entry->foreign.openError.kind != OpenErrorKind::kNone) {
            error = entry->foreign.openError;
            return nullptr;
        }
        error = OpenError();
        return std::make_unique<ForeignHandle>(entry->foreign, [counters = m_foreignCounters] {
            std::lock_guard countLock(counters->mutex);
            ++counters->writes;
        });
    }
    error = OpenErrorKind::kGone;
    return nullptr;
}

PlaceClaimHandle EmulatedHidBus::ClaimPlace(const HidInterfaceInfo& info, OpenError& error) {
    std::lock_guard lock(m_mutex);
    RenumberLocked();
    for (const auto& entry : m_entries) {
        // The place is where the device is plugged in, whatever node it has now.
        const bool there =
            info.location.empty() ? entry->number && entry->path == info.path : entry->location == info.location;
        if (!there) continue;
        // A foreign stand-in is nobody's to claim: an empty claim, as a bus
        // that cannot lock gives.
        if (!entry->device) break;
        auto held = TakeLock(entry->device, LockEventKind::kClaimed, LockEventKind::kClaimReleased, error);
        if (!held) return nullptr;
        return std::make_unique<EmulatedPlaceClaim>(std::move(held));
    }
    // Also reached when no entry matches, so a null claim comes only from a lock another program
    // holds.
    error = OpenError();
    return std::make_unique<PlaceClaim>();
}

std::unique_ptr<EmulatedHeldLock> EmulatedHidBus::TakeLock(const std::shared_ptr<EmulatedDevice>& device, LockEventKind taken,
                                                   LockEventKind released, OpenError& error) {
    // A returned holder means the lock is taken by another program; an empty result means it is
    // now ours and must end up in an EmulatedHeldLock.
    if (auto holder = m_locks->Take(this, device.get())) {
        m_lockLog->Add(LockEventKind::kRefused, *device);
        error = OpenError(OpenErrorKind::kBusy);
        error.holder = std::move(*holder);
        return nullptr;
    }
    m_lockLog->Add(taken, *device);
    error = OpenError();
    return std::make_unique<EmulatedHeldLock>(
        m_locks, this, device,
        [log = m_lockLog](LockEventKind kind, const EmulatedDevice& of) { log->Add(kind, of); }, released);
}

void EmulatedHidBus::LockLog::Add(LockEventKind kind, const EmulatedDevice& device) {
    // Asked before the log's mutex is taken, so that mutex is not held during a call into the
    // device. The count places the event among the device's output reports.
    const std::uint32_t reports = device.OutputReports();
    std::lock_guard lock(mutex);
    // The event keeps the device's plain address and does not keep it alive.
    events.push_back({kind, &device, reports});
}

std::vector<LockEvent> EmulatedHidBus::LockEvents() const {
    std::lock_guard lock(m_lockLog->mutex);
    return m_lockLog->events;
}

}  // namespace updater
