/*
 * Enumerates once as a scan begins and answers each index from that copy, until the next BeginScan
 * replaces it.
 */
#include "device/snapshot_hid_bus.h"

namespace updater {

void SnapshotHidBus::BeginScan(std::span<const HidIds> only) {
    m_snapshot = Enumerate(only);
    m_taken = true;
}

std::optional<HidInterfaceInfo> SnapshotHidBus::InterfaceAt(std::size_t index) {
    // The flag, not an empty snapshot, decides: a scan that found nothing is not enumerated again.
    if (!m_taken) BeginScan({});
    if (index >= m_snapshot.size()) return std::nullopt;
    return m_snapshot[index];
}

}  // namespace updater
