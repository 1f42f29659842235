#include "device/bootloader_link.h"

#include "device/bootloader_protocol.h"
#include "device/device_name.h"

namespace updater {

namespace {
// More would mean a device that talks on its own; the read limit handles it.
constexpr int kMostStaleReplies = 8;

DeviceStatus AtReport(DeviceStatus status, std::uint32_t report, bool reply = false) {
    if (!status) {
        status.Error().report = report;
        status.Error().reply = reply;
    }
    return status;
}
}  // namespace

DeviceStatus BootloaderLink::WriteReport() {
    // The failure carries the number this report would have had, but the count stays put because
    // nothing was sent: after 5 reports it says 6, and so does a repeat.
    if (!m_device) return AtReport(DeviceStatus::Failure(DeviceErrorKind::kRemoved), m_reportsSent + 1);
    return AtReport(m_device->WriteReport(m_out, kWriteTimeoutMs), ++m_reportsSent);
}

DeviceStatus BootloaderLink::WriteCommand() {
    if (!m_device) return WriteReport();
    HidReport stale{};
    // The loop ends at the first empty poll, or after eight reports so that a device sending
    // continuously cannot hold the caller here.
    for (int i = 0; i < kMostStaleReplies && m_device->TakeWaitingReport(stale); ++i) {
    }
    return WriteReport();
}

DeviceStatus BootloaderLink::ReadReport() {
    if (!m_device) return AtReport(DeviceStatus::Failure(DeviceErrorKind::kRemoved), m_reportsSent, true);
    // Read into a scratch report: a failed read must not leave half a reply.
    HidReport reply = m_in;
    DeviceStatus status = m_device->ReadReport(reply, kReadTimeoutMs);
    if (status) m_in = reply;
    return AtReport(std::move(status), m_reportsSent, true);
}

bool BootloaderLink::StillPresent() {
    // The path outlives Close, so presence can still be checked after the handle is released;
    // without a path there is nothing to look for.
    if (m_path.empty()) return false;
    m_bus.BeginScan(std::span<const HidIds>(&kBootloaderIds, 1));
    for (std::size_t index = 0;; ++index) {
        auto info = m_bus.InterfaceAt(index);
        if (!info) return false;
        if (info->path == m_path) return true;
    }
}

namespace {

// Sends CMD_READ_INFO and reads its reply into the link's input report; the
// error of the write or of the read when there is no reply.
DeviceStatus AskIdentity(BootloaderLink& link) {
    SetCommandHeader(link.OutReport(), CMD_READ_INFO);
    if (DeviceStatus sent = link.WriteCommand(); !sent) return sent;
    return link.ReadReport();
}

}  // namespace

std::string BootloaderLink::Name() const { return DeviceName(m_path, m_location); }

std::optional<std::uint32_t> IdentifyBootloader(BootloaderLink& link, std::uint8_t identityByte,
                                                const std::string& path, ScanReport* report) {
    // Without a reply the device could be the other product: not identified.
    DeviceStatus asked = AskIdentity(link);
    if (asked) {
        const std::uint32_t identity = ReplyIdentityWord(link.InReport());
        if (identity == identityByte) return ReplyRelease(link.InReport());
        if (report) report->refused.push_back({path, identity, std::nullopt});
    } else if (report) {
        report->refused.push_back({path, std::nullopt, std::move(asked.Error())});
    }
    return std::nullopt;
}

std::optional<std::uint32_t> FindBootloaderDevice(BootloaderLink& link, std::uint8_t identityByte,
                                                  const StopSignal* stop, ScanReport* report) {
    link.Close();
    std::optional<std::uint32_t> release;
    DeviceMatch match;
    match.ids = kBootloaderIds;
    match.accept = [&](HidIds, const HidInterfaceInfo& at) {
        release = IdentifyBootloader(link, identityByte, at.path, report);
        if (release) link.SetFoundAt(at);
        return release.has_value();
    };
    match.stop = stop;
    if (!ScanForDevice(link.Bus(), link.Handle(), match, report)) return std::nullopt;
    return release;
}

}  // namespace updater
