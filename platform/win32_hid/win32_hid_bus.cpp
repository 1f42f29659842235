#include "platform/win32_hid/win32_hid_bus.h"

#include <utility>

namespace updater::win32 {

OpenError OpenErrorFromSystem(std::uint32_t code) {
    switch (code) {
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorDeviceNotConnected:
        return OpenError::kGone;
    // Windows keeps keyboards and mice to itself: they refuse read/write
    // access to everybody. Not a permission the user could change.
    case kErrorAccessDenied:
    case kErrorSharingViolation:
        return OpenError::kBusy;
    default:
        return OpenError::kOther;
    }
}

namespace {

class Win32HidDevice final : public HidDevice {
public:
    Win32HidDevice(std::shared_ptr<HidCalls> calls, FileHandle file) : m_calls(std::move(calls)), m_file(file) {}
    ~Win32HidDevice() override { m_calls->CloseFile(m_file); }
    Win32HidDevice(const Win32HidDevice&) = delete;
    Win32HidDevice& operator=(const Win32HidDevice&) = delete;

    std::optional<HidIds> GetAttributes() override { return m_calls->GetAttributes(m_file); }

    bool WriteReport(const HidReport& report) override {
        auto written = m_calls->Write(m_file, report, kWriteTimeoutMs);
        return written && *written == report.size();
    }

    bool ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
        // A HID read on Windows delivers one whole input report, report ID first.
        auto read = m_calls->Read(m_file, report, timeoutMs);
        return read && *read == report.size();
    }

    bool GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        return m_calls->GetIndexedString(m_file, stringIndex, buffer);
    }

private:
    std::shared_ptr<HidCalls> m_calls;
    FileHandle m_file;
};

class Win32HidBus final : public HidBus {
public:
    explicit Win32HidBus(std::shared_ptr<HidCalls> calls) : m_calls(std::move(calls)) {}

    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override {
        auto set = m_calls->GetHidClassDevs();
        if (!set) return std::nullopt;
        auto path = m_calls->InterfacePath(*set, static_cast<std::uint32_t>(index));
        m_calls->DestroyDeviceInfoList(*set);
        if (!path) return std::nullopt;
        return HidInterfaceInfo{std::move(*path), std::nullopt};
    }

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        std::uint32_t code = 0;
        auto file = m_calls->OpenPath(info.path, code);
        if (!file) {
            error = OpenErrorFromSystem(code);
            return nullptr;
        }
        error = OpenError::kNone;
        return std::make_unique<Win32HidDevice>(m_calls, *file);
    }

private:
    std::shared_ptr<HidCalls> m_calls;
};

}  // namespace

std::unique_ptr<HidBus> MakeWin32HidBus(std::shared_ptr<HidCalls> calls) {
    return std::make_unique<Win32HidBus>(std::move(calls));
}

}  // namespace updater::win32
