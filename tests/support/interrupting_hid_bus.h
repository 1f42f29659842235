// A test seam between the programs and the devices of the bus it wraps: it
// numbers the output reports and string requests that go through it, from 1
// over its whole life, and calls the hooks before each. A hook may act
// meanwhile (request a stop, unplug the device); one that returns false
// makes the request fail without reaching the device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "device/hid_bus.h"

namespace updater::testing {

class InterruptingHidBus final : public HidBus {
public:
    using Hook = std::function<bool(std::uint32_t number)>;

    explicit InterruptingHidBus(HidBus& inner) : m_inner(inner) {}

    Hook beforeOutputReport;
    Hook beforeStringRequest;

    void BeginScan(std::span<const HidIds> only) override { m_inner.BeginScan(only); }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override { return m_inner.InterfaceAt(index); }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        auto inner = m_inner.Open(info, error);
        if (!inner) return nullptr;
        return std::make_unique<Device>(*this, std::move(inner));
    }
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        return m_inner.ClaimPlace(info, error);
    }

private:
    static bool Passes(const Hook& hook, std::uint32_t& count) {
        ++count;
        return !hook || hook(count);
    }

    struct Device final : HidDevice {
        Device(InterruptingHidBus& owner, HidDeviceHandle device) : bus(owner), inner(std::move(device)) {}
        std::optional<HidIds> GetAttributes() override { return inner->GetAttributes(); }
        DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override {
            if (!Passes(bus.beforeOutputReport, bus.m_outputReports)) return DeviceStatus::Failure(DeviceErrorKind::kIo);
            return inner->WriteReport(report, timeoutMs);
        }
        DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
            return inner->ReadReport(report, timeoutMs);
        }
        bool TakeWaitingReport(HidReport& report) override { return inner->TakeWaitingReport(report); }
        bool GetIndexedString(std::uint32_t index, std::span<std::uint8_t> buffer) override {
            if (!Passes(bus.beforeStringRequest, bus.m_stringRequests)) return false;
            return inner->GetIndexedString(index, buffer);
        }
        bool IsEmulated() const override { return inner->IsEmulated(); }

        InterruptingHidBus& bus;
        HidDeviceHandle inner;
    };

    HidBus& m_inner;
    std::uint32_t m_outputReports = 0;
    std::uint32_t m_stringRequests = 0;
};

}  // namespace updater::testing
