/*
 * Wraps each device the inner bus opens, so that reports and string requests reach the real handle
 * and also leave a line in the trace. The wrapper owns the inner handle but just refers to the
 * trace, which must outlive it.
 */
#include "device/tracing_hid_bus.h"

namespace updater {

namespace {

class TracingHidDevice final : public HidDevice {
public:
    TracingHidDevice(HidDeviceHandle inner, WireTrace& trace)
        : m_inner(std::move(inner)), m_trace(trace) {}

    std::optional<HidIds> GetAttributes() override { return m_inner->GetAttributes(); }

    DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override {
        DeviceStatus status = m_inner->WriteReport(report, timeoutMs);
        m_trace.Write(report, status.Ok());
        return status;
    }

    DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
        DeviceStatus status = m_inner->ReadReport(report, timeoutMs);
        // On failure null is passed, so whatever the buffer holds is not recorded as a reply.
        m_trace.Read(status.Ok() ? &report : nullptr);
        return status;
    }

    // Forwarded because the base version would call this class's ReadReport with a zero timeout
    // and log a failed read whenever nothing is waiting.
    bool TakeWaitingReport(HidReport& report) override {
        if (!m_inner->TakeWaitingReport(report)) return false;
        m_trace.Read(&report);
        m_trace.Comment(kStaleReplyComment);
        return true;
    }

    bool GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        // Recorded before the call, so the line shows the request was made, not whether it
        // succeeded.
        m_trace.StringRequest(stringIndex, buffer.size());
        return m_inner->GetIndexedString(stringIndex, buffer);
    }

    bool IsEmulated() const override { return m_inner->IsEmulated(); }

private:
    HidDeviceHandle m_inner;
    WireTrace& m_trace;
};

}  // namespace

HidDeviceHandle TracingHidBus::Open(const HidInterfaceInfo& info, OpenError& error) {
    auto device = m_inner.Open(info, error);
    // The wrapper uses its inner handle unchecked, so a null one is never wrapped; `error` comes
    // from the inner bus.
    if (!device) return nullptr;
    return std::make_unique<TracingHidDevice>(std::move(device), m_trace);
}

}  // namespace updater
