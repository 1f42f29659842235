// A bus that several threads use at once (update --all): each call to it
// runs under one lock, as an adapter's enumeration snapshot is not for two
// threads; the devices it opens are the inner bus's own, each used by the
// one thread that updates it, so their exchanges run side by side.
#pragma once

#include <mutex>

#include "device/hid_bus.h"

namespace updater::cli {

class SerializedHidBus final : public HidBus {
public:
    explicit SerializedHidBus(HidBus& inner) : m_inner(inner) {}

    void BeginScan(std::span<const HidIds> only) override {
        std::lock_guard lock(m_mutex);
        m_inner.BeginScan(only);
    }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override {
        std::lock_guard lock(m_mutex);
        return m_inner.InterfaceAt(index);
    }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        std::lock_guard lock(m_mutex);
        return m_inner.Open(info, error);
    }
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        std::lock_guard lock(m_mutex);
        return m_inner.ClaimPlace(info, error);
    }

private:
    HidBus& m_inner;
    std::mutex m_mutex;
};

}  // namespace updater::cli
