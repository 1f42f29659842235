/*
 * Keeps one table of holds, keyed by device, behind a mutex that every method locks for its whole
 * run. A bus's holds are counted per owner and leave the table when the count reaches zero. A hold
 * placed by a test has no owner and stays until its condition turns false at an attempt, or until
 * Free.
 */
#include "emulated/emulated_locks.h"

namespace updater {

std::optional<DeviceHolder> EmulatedLocks::Take(Owner owner, const EmulatedDevice* device) {
    std::lock_guard lock(m_mutex);
    auto found = m_holds.find(device);
    if (found != m_holds.end()) {
        Hold& hold = found->second;
        // The condition runs with the mutex held, so it must not call back into this table.
        if (!hold.owner && hold.stillHeld && !hold.stillHeld()) {
            m_holds.erase(found);  // the other program has ended
        } else if (hold.owner != owner) {
            return hold.holder;
        } else {
            ++hold.count;
            return std::nullopt;
        }
    }
    // The name is copied into the hold, so a later Name does not change what refusals report for
    // it.
    const auto name = m_names.find(owner);
    m_holds[device] = {owner, 1, name != m_names.end() ? name->second : DeviceHolder{}, {}};
    return std::nullopt;
}

void EmulatedLocks::Release(Owner owner, const EmulatedDevice* device) {
    std::lock_guard lock(m_mutex);
    auto found = m_holds.find(device);
    if (found == m_holds.end() || found->second.owner != owner) return;
    if (--found->second.count == 0) m_holds.erase(found);
}

void EmulatedLocks::Name(Owner owner, DeviceHolder name) {
    std::lock_guard lock(m_mutex);
    m_names[owner] = std::move(name);
}

void EmulatedLocks::HoldElsewhere(const EmulatedDevice* device, DeviceHolder holder, std::function<bool()> stillHeld) {
    std::lock_guard lock(m_mutex);
    m_holds[device] = {nullptr, 1, std::move(holder), std::move(stillHeld)};
}

void EmulatedLocks::Free(const EmulatedDevice* device) {
    std::lock_guard lock(m_mutex);
    auto found = m_holds.find(device);
    if (found != m_holds.end() && !found->second.owner) m_holds.erase(found);
}

bool EmulatedLocks::Holds(Owner owner, const EmulatedDevice* device) const {
    std::lock_guard lock(m_mutex);
    auto found = m_holds.find(device);
    return found != m_holds.end() && found->second.owner == owner;
}

}  // namespace updater
