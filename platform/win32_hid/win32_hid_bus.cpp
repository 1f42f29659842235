#include "platform/win32_hid/win32_hid_bus.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "common/parse_number.h"
#include "device/snapshot_hid_bus.h"
#include "platform/win32_hid/usb_location.h"

namespace updater::win32 {

namespace {

OpenErrorKind OpenErrorKindOf(std::uint32_t code) {
    switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorDeviceNotConnected:
        return OpenErrorKind::kGone;
    // Windows keeps keyboards and mice to itself: they refuse read/write
    // access to everybody. Not a permission the user could change.
    case kErrorAccessDenied:
    case kErrorSharingViolation:
        return OpenErrorKind::kBusy;
    default:
        return OpenErrorKind::kOther;
    }
}

}  // namespace

OpenError OpenErrorFromSystem(std::uint32_t code, std::string text) {
    OpenError error(OpenErrorKindOf(code));
    if (code != 0) error.systemCode = code;
    if (!text.empty()) error.systemText = std::move(text);
    return error;
}

DeviceError DeviceErrorFromSystem(std::uint32_t code, std::string text) {
    DeviceError error;
    switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorInvalidHandle:
    case kErrorDevNotExist:
    case kErrorNoSuchDevice:
    case kErrorDeviceNotConnected:
        error.kind = DeviceErrorKind::kRemoved;
        break;
    case kErrorSemTimeout:
    case kErrorOperationAborted:  // cancelled: only a transfer whose time was up is
    case kErrorTimeout:
        error.kind = DeviceErrorKind::kTimedOut;
        break;
    // The HID class driver's answer to a stalled request.
    case kErrorGenFailure:
    case kErrorAccessDenied:
        error.kind = DeviceErrorKind::kRefused;
        break;
    default:
        error.kind = DeviceErrorKind::kIo;
        break;
    }
    if (code != 0) error.systemCode = code;
    if (!text.empty()) error.systemText = std::move(text);
    return error;
}

std::optional<HidIds> IdsFromInterfacePath(const std::string& path) {
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A USB device's interface: "\\?\hid#vid_0079&pid_1836#...".
    const auto at = lower.find("vid_");
    if (at == std::string::npos || lower.size() < at + 17 || lower.compare(at + 8, 5, "&pid_") != 0)
        return std::nullopt;
    auto vendor = Hex4At(lower, at + 4);
    auto product = Hex4At(lower, at + 13);
    if (!vendor || !product) return std::nullopt;
    return HidIds{*vendor, *product};
}

namespace {

// The locks an open device or a claim holds, let go as it goes.
using LockHolds = std::vector<std::unique_ptr<NamedLockHold>>;

class Win32HidDevice final : public HidDevice {
public:
    Win32HidDevice(std::shared_ptr<HidCalls> calls, FileHandle file, LockHolds locks)
        : m_calls(std::move(calls)), m_file(file), m_locks(std::move(locks)) {}
    // Closed before its locks go, so the next program finds it closed.
    ~Win32HidDevice() override { m_calls->CloseFile(m_file); }
    Win32HidDevice(const Win32HidDevice&) = delete;
    Win32HidDevice& operator=(const Win32HidDevice&) = delete;

    std::optional<HidIds> GetAttributes() override { return m_calls->GetAttributes(m_file); }

    DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override {
        std::uint32_t error = 0;
        const auto written = m_calls->Write(m_file, report, timeoutMs, error);
        return Whole(written, error, "wrote ");
    }

    DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
        // A HID read on Windows delivers one whole input report, report ID first.
        std::uint32_t error = 0;
        const auto read = m_calls->Read(m_file, report, timeoutMs, error);
        return Whole(read, error, "read ");
    }

    bool GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        return m_calls->GetIndexedString(m_file, stringIndex, buffer);
    }

private:
    // A transfer counts only when the whole report went across.
    DeviceStatus Whole(std::optional<std::size_t> transferred, std::uint32_t error, const char* verb) {
        if (transferred && *transferred == kReportSize) return DeviceStatus::Success();
        if (transferred)
            return DeviceErrorFromSystem(
                0, verb + std::to_string(*transferred) + " of " + std::to_string(kReportSize) + " bytes");
        return DeviceErrorFromSystem(error, m_calls->ErrorText(error));
    }

    std::shared_ptr<HidCalls> m_calls;
    FileHandle m_file;
    LockHolds m_locks;
};

class Win32PlaceClaim final : public PlaceClaim {
public:
    explicit Win32PlaceClaim(std::unique_ptr<NamedLockHold> hold) : m_hold(std::move(hold)) {}

private:
    std::unique_ptr<NamedLockHold> m_hold;
};

class Win32HidBus final : public SnapshotHidBus {
public:
    Win32HidBus(std::shared_ptr<HidCalls> calls, std::shared_ptr<NamedLocks> locks)
        : m_calls(std::move(calls)), m_locks(std::move(locks)) {}

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        // The place's lock, then the node's, before the interface is opened
        // at all: a device another program holds is not touched.
        LockHolds holds;
        if (!info.location.empty()) {
            auto place = m_locks->Take(m_calls, PlaceLockKey(info), error);
            if (!place) return nullptr;
            holds.push_back(std::move(place));
        }
        auto node = m_locks->Take(m_calls, NodeLockKey(info), error);
        if (!node) return nullptr;
        holds.push_back(std::move(node));

        std::uint32_t code = 0;
        auto file = m_calls->OpenPath(info.path, code);
        if (!file) {
            error = OpenErrorFromSystem(code, m_calls->ErrorText(code));
            return nullptr;
        }
        error = OpenError();
        return std::make_unique<Win32HidDevice>(m_calls, *file, std::move(holds));
    }

    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        auto hold = m_locks->Take(m_calls, PlaceLockKey(info), error);
        if (!hold) return nullptr;
        return std::make_unique<Win32PlaceClaim>(std::move(hold));
    }

private:
    std::vector<HidInterfaceInfo> Enumerate(std::span<const HidIds> only) override {
        std::vector<HidInterfaceInfo> present;
        std::vector<InterfaceEntry> entries;
        auto set = m_calls->GetHidClassDevs();
        if (!set) return present;
        for (std::uint32_t index = 0;; ++index) {
            auto entry = m_calls->InterfaceAt(*set, index);
            if (!entry) break;
            entries.push_back(std::move(*entry));
        }
        m_calls->DestroyDeviceInfoList(*set);

        for (auto& entry : entries) {
            // The path names a USB device's ids; others are asked without
            // any access right, so no foreign interface is opened for use.
            std::optional<HidIds> ids = IdsFromInterfacePath(entry.path);
            if (!ids) ids = m_calls->QueryIds(entry.path);
            // Ids that could not be read are left to the scan, which then
            // tries the interface as it did before it could read them.
            if (ids && !only.empty() && std::find(only.begin(), only.end(), *ids) == only.end()) continue;
            std::string location = entry.instanceId.empty() ? std::string() : UsbLocationOf(*m_calls, entry.instanceId);
            present.push_back({std::move(entry.path), ids, std::move(location)});
        }
        return present;
    }

    std::shared_ptr<HidCalls> m_calls;
    std::shared_ptr<NamedLocks> m_locks;
};

}  // namespace

std::string PlaceLockKey(const HidInterfaceInfo& info) {
    return info.location.empty() ? NodeLockKey(info) : "place:" + info.location;
}

std::string NodeLockKey(const HidInterfaceInfo& info) { return "node:" + info.path; }

std::unique_ptr<HidBus> MakeWin32HidBus(std::shared_ptr<HidCalls> calls, std::shared_ptr<NamedLocks> locks) {
    return std::make_unique<Win32HidBus>(std::move(calls), std::move(locks));
}

}  // namespace updater::win32
