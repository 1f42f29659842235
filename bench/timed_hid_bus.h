// A HID bus that passes everything to another and times, per scan, the
// enumeration snapshot, the opens and the opened devices' calls: where a
// scan's time goes.
#pragma once

#include "bench/bench_clock.h"
#include "device/hid_bus.h"

namespace updater::bench {

// Wraps a bus and the devices it opens so that both add their elapsed time to one shared set of
// totals. The bus holds the totals and each opened device keeps a reference to them, so the bus
// must outlive its devices. Totals only grow here; a caller who wants the figures of one scan
// resets them before it starts. Nothing is locked, so concurrent timed calls would race.
struct ScanPhases {
    long enumerations = 0;
    double snapshotUs = 0, openUs = 0, attributesUs = 0, writeUs = 0, readUs = 0;
};

// Adds the time `call` takes to `total`.
template <class Call>
auto Timed(double& total, Call call) {
    const double start = NowUs();
    // Held in a variable so the clock is read again after the call; the call must therefore return
    // a value, not void.
    auto result = call();
    total += NowUs() - start;
    return result;
}

class TimedHidDevice final : public HidDevice {
public:
    TimedHidDevice(HidDeviceHandle inner, ScanPhases& phases) : m_inner(std::move(inner)), m_phases(phases) {}
    std::optional<HidIds> GetAttributes() override {
        return Timed(m_phases.attributesUs, [&] { return m_inner->GetAttributes(); });
    }
    DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override {
        return Timed(m_phases.writeUs, [&] { return m_inner->WriteReport(report, timeoutMs); });
    }
    DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
        return Timed(m_phases.readUs, [&] { return m_inner->ReadReport(report, timeoutMs); });
    }
    bool GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        return m_inner->GetIndexedString(stringIndex, buffer);
    }

private:
    HidDeviceHandle m_inner;
    ScanPhases& m_phases;
};

class TimedHidBus final : public HidBus {
public:
    explicit TimedHidBus(HidBus& inner) : m_inner(inner) {}
    void BeginScan(std::span<const HidIds> only) override {
        ++phases.enumerations;
        Timed(phases.snapshotUs, [&] {
            m_inner.BeginScan(only);
            // A dummy result, since Timed has to store one.
            return 0;
        });
    }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override { return m_inner.InterfaceAt(index); }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        auto device = Timed(phases.openUs, [&] { return m_inner.Open(info, error); });
        // A failed open still adds to openUs, but its null is returned unwrapped so the caller's
        // null check keeps working.
        return device ? std::make_unique<TimedHidDevice>(std::move(device), phases) : nullptr;
    }
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        return m_inner.ClaimPlace(info, error);
    }
    ScanPhases phases;

private:
    HidBus& m_inner;
};

}  // namespace updater::bench
