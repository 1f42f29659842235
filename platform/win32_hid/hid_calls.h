// The seam between the Win32 HID adapter and Windows: one method per system
// call (SetupDi enumeration, CreateFileA, HidD_*, overlapped I/O,
// CloseHandle), in portable types. The adapter's own logic sits above it
// and is tested against a fake on any host; the Windows side is
// windows_hid_calls.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/hid_bus.h"

namespace updater::win32 {

using DeviceInfoSet = void*;  // HDEVINFO
using FileHandle = void*;     // HANDLE

class HidCalls {
public:
    virtual ~HidCalls() = default;

    // SetupDiGetClassDevsA for the HID interface class (HidD_GetHidGuid),
    // present interfaces only. Nothing when it fails.
    virtual std::optional<DeviceInfoSet> GetHidClassDevs() = 0;

    // SetupDiEnumDeviceInterfaces for member `index` of `set`, then
    // SetupDiGetDeviceInterfaceDetailA twice (size, then the path). Nothing
    // past the last member or when a call fails.
    virtual std::optional<std::string> InterfacePath(DeviceInfoSet set, std::uint32_t index) = 0;

    // SetupDiDestroyDeviceInfoList.
    virtual void DestroyDeviceInfoList(DeviceInfoSet set) = 0;

    // The ids of an interface without using it: CreateFileA with no access
    // rights (enough for HidD_GetAttributes, and granted even on the
    // interfaces Windows keeps to itself), HidD_GetAttributes, CloseHandle.
    // Nothing when one of them fails.
    virtual std::optional<HidIds> QueryIds(const std::string& path) = 0;

    // CreateFileA for reading and writing, shared, overlapped. Nothing, with
    // the system's error code in `error`, when it fails.
    virtual std::optional<FileHandle> OpenPath(const std::string& path, std::uint32_t& error) = 0;

    // HidD_GetAttributes.
    virtual std::optional<HidIds> GetAttributes(FileHandle file) = 0;

    // Overlapped WriteFile / ReadFile, waited for at most `timeoutMs`. A
    // transfer still pending then is cancelled (CancelIoEx) and its end awaited
    // before the call returns, so `data` is never touched afterwards. The
    // number of bytes transferred, or nothing when it failed or timed out,
    // with the system's error code in `error` (ERROR_TIMEOUT when the time
    // was up).
    virtual std::optional<std::size_t> Write(FileHandle file, std::span<const std::uint8_t> data,
                                             std::uint32_t timeoutMs, std::uint32_t& error) = 0;
    virtual std::optional<std::size_t> Read(FileHandle file, std::span<std::uint8_t> data,
                                            std::uint32_t timeoutMs, std::uint32_t& error) = 0;

    // FormatMessage's text for a system error code, as UTF-8 without the
    // line break it ends with; empty when the system has none.
    virtual std::string ErrorText(std::uint32_t code) = 0;

    // HidD_GetIndexedString with `buffer.size()` bytes.
    virtual bool GetIndexedString(FileHandle file, std::uint32_t stringIndex, std::span<std::uint8_t> buffer) = 0;

    // CloseHandle.
    virtual void CloseFile(FileHandle file) = 0;
};

}  // namespace updater::win32
