// A test seam: the same devices as the bus it wraps, but none of them says
// it is emulated. Shows what a build refuses to do to real devices, without
// a real device.
#pragma once

#include "device/hid_bus.h"

namespace updater {

class LooksRealHidBus final : public HidBus {
public:
    explicit LooksRealHidBus(HidBus& inner) : m_inner(inner) {}
    void BeginScan(std::span<const HidIds> only) override { m_inner.BeginScan(only); }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override { return m_inner.InterfaceAt(index); }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        auto inner = m_inner.Open(info, error);
        if (!inner) return nullptr;
        return std::make_unique<Device>(std::move(inner));
    }
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        return m_inner.ClaimPlace(info, error);
    }

private:
    struct Device final : HidDevice {
        explicit Device(HidDeviceHandle d) : inner(std::move(d)) {}
        std::optional<HidIds> GetAttributes() override { return inner->GetAttributes(); }
        DeviceStatus WriteReport(const HidReport& r, std::uint32_t t) override { return inner->WriteReport(r, t); }
        DeviceStatus ReadReport(HidReport& r, std::uint32_t t) override { return inner->ReadReport(r, t); }
        bool TakeWaitingReport(HidReport& r) override { return inner->TakeWaitingReport(r); }
        bool GetIndexedString(std::uint32_t i, std::span<std::uint8_t> b) override {
            return inner->GetIndexedString(i, b);
        }
        HidDeviceHandle inner;
    };
    HidBus& m_inner;
};

}  // namespace updater
