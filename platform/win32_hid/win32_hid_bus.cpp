#include "platform/win32_hid/win32_hid_bus.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "common/parse_number.h"
#include "device/snapshot_hid_bus.h"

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

class Win32HidDevice final : public HidDevice {
public:
    Win32HidDevice(std::shared_ptr<HidCalls> calls, FileHandle file) : m_calls(std::move(calls)), m_file(file) {}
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
};

class Win32HidBus final : public SnapshotHidBus {
public:
    explicit Win32HidBus(std::shared_ptr<HidCalls> calls) : m_calls(std::move(calls)) {}

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        std::uint32_t code = 0;
        auto file = m_calls->OpenPath(info.path, code);
        if (!file) {
            error = OpenErrorFromSystem(code, m_calls->ErrorText(code));
            return nullptr;
        }
        error = OpenError();
        return std::make_unique<Win32HidDevice>(m_calls, *file);
    }

private:
    std::vector<HidInterfaceInfo> Enumerate(std::span<const HidIds> only) override {
        std::vector<HidInterfaceInfo> present;
        std::vector<std::string> paths;
        auto set = m_calls->GetHidClassDevs();
        if (!set) return present;
        for (std::uint32_t index = 0;; ++index) {
            auto path = m_calls->InterfacePath(*set, index);
            if (!path) break;
            paths.push_back(std::move(*path));
        }
        m_calls->DestroyDeviceInfoList(*set);

        for (auto& path : paths) {
            // The path names a USB device's ids; others are asked without
            // any access right, so no foreign interface is opened for use.
            std::optional<HidIds> ids = IdsFromInterfacePath(path);
            if (!ids) ids = m_calls->QueryIds(path);
            // Ids that could not be read are left to the scan, which then
            // tries the interface as it did before it could read them.
            if (ids && !only.empty() && std::find(only.begin(), only.end(), *ids) == only.end()) continue;
            present.push_back({std::move(path), ids});
        }
        return present;
    }

    std::shared_ptr<HidCalls> m_calls;
};

}  // namespace

std::unique_ptr<HidBus> MakeWin32HidBus(std::shared_ptr<HidCalls> calls) {
    return std::make_unique<Win32HidBus>(std::move(calls));
}

}  // namespace updater::win32
