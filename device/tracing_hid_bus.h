// A HID bus decorator that records every exchange with the devices it opens
// in a wire trace, whatever adapter lies beneath.
#pragma once

#include "device/hid_bus.h"
#include "device/wire_trace.h"

namespace updater {

class TracingHidBus final : public HidBus {
public:
    TracingHidBus(HidBus& inner, WireTrace& trace) : m_inner(inner), m_trace(trace) {}

    void BeginScan(std::span<const HidIds> only) override { m_inner.BeginScan(only); }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override {
        return m_inner.InterfaceAt(index);
    }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override;
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        return m_inner.ClaimPlace(info, error);
    }

private:
    HidBus& m_inner;
    WireTrace& m_trace;
};

}  // namespace updater
