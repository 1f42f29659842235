// A HID bus in front of another that paces every exchange as full-speed USB
// does: a shared 1 ms frame clock; each output report goes out at the next
// frame boundary, and its reply can be read no earlier than the frame after.
// Each device has its endpoints to itself, so several devices on one bus
// wait on the same clock but not for each other: what a parallel update can
// gain is what this model leaves it.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "device/hid_bus.h"

namespace updater::bench {

class UsbFrameClock {
public:
    // Sleeps until the next frame boundary.
    void WaitForNextFrame() const {
        const auto now = std::chrono::steady_clock::now();
        const auto frames = (now - m_start) / kFrame + 1;
        std::this_thread::sleep_until(m_start + frames * kFrame);
    }

private:
    static constexpr std::chrono::microseconds kFrame{1000};
    const std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

class FramePacedHidDevice final : public HidDevice {
public:
    FramePacedHidDevice(HidDeviceHandle inner, const UsbFrameClock& frames)
        : m_inner(std::move(inner)), m_frames(frames) {}
    std::optional<HidIds> GetAttributes() override { return m_inner->GetAttributes(); }
    DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override {
        m_frames.WaitForNextFrame();
        return m_inner->WriteReport(report, timeoutMs);
    }
    DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
        m_frames.WaitForNextFrame();
        return m_inner->ReadReport(report, timeoutMs);
    }
    bool TakeWaitingReport(HidReport& report) override { return m_inner->TakeWaitingReport(report); }
    bool GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        return m_inner->GetIndexedString(stringIndex, buffer);
    }
    bool IsEmulated() const override { return m_inner->IsEmulated(); }

private:
    HidDeviceHandle m_inner;
    const UsbFrameClock& m_frames;
};

class FramePacedHidBus final : public HidBus {
public:
    explicit FramePacedHidBus(HidBus& inner) : m_inner(inner) {}
    void BeginScan(std::span<const HidIds> only) override { m_inner.BeginScan(only); }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override { return m_inner.InterfaceAt(index); }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        auto device = m_inner.Open(info, error);
        return device ? std::make_unique<FramePacedHidDevice>(std::move(device), m_frames) : nullptr;
    }
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        return m_inner.ClaimPlace(info, error);
    }

private:
    HidBus& m_inner;
    UsbFrameClock m_frames;
};

}  // namespace updater::bench
