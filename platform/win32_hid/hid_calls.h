// The seam between the Win32 HID adapter and Windows: one method per system
// call (SetupDi enumeration, the device tree, CreateFileA, HidD_*,
// overlapped I/O, named events and file mappings, CloseHandle), in portable
// types. The adapter's own logic sits above it and is tested against a fake
// on any host; the Windows side is windows_hid_calls.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/hid_bus.h"

namespace updater::win32 {

using DeviceInfoSet = void*;  // HDEVINFO
using FileHandle = void*;     // HANDLE

// One member of a device information set: the interface's path, and the
// instance id of the device node it belongs to ("HID\VID_0079&PID_1836\7&1a&0&0000"),
// empty when the system did not tell it.
struct InterfaceEntry {
    std::string path;
    std::string instanceId;
};

// What creating a named kernel object found.
enum class NamedObjectOutcome {
    kCreated,  // made by this call: the handle is the caller's
    kExisted,  // another handle has it open; this call's handle is closed already
    kFailed,   // neither, with the system's code
};

struct NamedObject {
    NamedObjectOutcome outcome = NamedObjectOutcome::kFailed;
    FileHandle handle = nullptr;  // with kCreated only
    std::uint32_t error = 0;      // with kFailed
};

class HidCalls {
public:
    virtual ~HidCalls() = default;

    // SetupDiGetClassDevsA for the HID interface class (HidD_GetHidGuid),
    // present interfaces only. Nothing when it fails.
    virtual std::optional<DeviceInfoSet> GetHidClassDevs() = 0;

    // SetupDiEnumDeviceInterfaces for member `index` of `set`, then
    // SetupDiGetDeviceInterfaceDetailA twice (size, then the path and the
    // device node), and CM_Get_Device_IDA for the node's instance id.
    // Nothing past the last member or when a call fails.
    virtual std::optional<InterfaceEntry> InterfaceAt(DeviceInfoSet set, std::uint32_t index) = 0;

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

    // CM_Locate_DevNodeA, CM_Get_Parent and CM_Get_Device_IDA: the instance
    // id of the parent of the device node `instanceId`. Nothing at the root
    // of the tree or when a call fails.
    virtual std::optional<std::string> ParentInstance(const std::string& instanceId) = 0;

    // CM_Get_DevNode_Registry_PropertyW with CM_DRP_LOCATION_PATHS: the
    // node's location paths ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"), as
    // UTF-8. Empty when the node has none or a call fails.
    virtual std::vector<std::string> LocationPaths(const std::string& instanceId) = 0;

    // CreateEventW for the event `name` ("Global\..."), manual reset, with a
    // security descriptor that lets every user open it.
    virtual NamedObject CreateNamedEvent(const std::string& name) = 0;

    // CreateFileMappingW of `bytes.size()` bytes named `name`, readable by
    // every user, filled with `bytes` (MapViewOfFile, UnmapViewOfFile): the
    // mapping's handle, also when it existed already. Nothing when a call
    // fails.
    virtual std::optional<FileHandle> PublishRecord(const std::string& name, std::span<const std::uint8_t> bytes) = 0;

    // OpenFileMappingW for reading and the first `size` bytes of its view.
    // Nothing when there is no such mapping or a call fails.
    virtual std::optional<std::vector<std::uint8_t>> ReadRecord(const std::string& name, std::size_t size) = 0;

    // CloseHandle, for an event or a mapping.
    virtual void CloseObject(FileHandle object) = 0;

    // GetCurrentProcessId.
    virtual std::uint32_t ProcessId() = 0;

    // The running program's name: GetModuleFileNameW's file name without
    // its folder and ".exe", as UTF-8.
    virtual std::string ProgramName() = 0;
};

}  // namespace updater::win32
