// A HID bus that answers each scan from one enumeration snapshot, taken as
// the scan begins: the interfaces a scan walks stay put while it opens
// them. The platform adapters supply the enumeration.
#pragma once

#include <vector>

#include "device/hid_bus.h"

namespace updater {

class SnapshotHidBus : public HidBus {
public:
    void BeginScan(std::span<const HidIds> only) final;
    // Without a scan begun, from a snapshot of every interface.
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) final;

protected:
    // The interfaces present now. With `only` not empty, those whose ids are
    // known and not among them may be left out.
    virtual std::vector<HidInterfaceInfo> Enumerate(std::span<const HidIds> only) = 0;

private:
    bool m_taken = false;
    std::vector<HidInterfaceInfo> m_snapshot;
};

}  // namespace updater
