/*
 * Carries out HidCalls with the Windows API: device setup calls list the interfaces, configuration
 * manager calls walk the device tree, and file calls move the reports. A scan takes a set from
 * GetHidClassDevs, asks InterfaceAt with rising indexes, and ends with DestroyDeviceInfoList.
 * Handles returned by OpenPath, CreateNamedEvent and PublishRecord belong to the caller, who gives
 * them back through CloseFile or CloseObject. Read and Write share Transfer, which returns only
 * once the system is done with the caller's buffer. The one member, the HID class GUID, is set at
 * construction and then left unchanged.
 */
#include "platform/win32_hid/windows_hid_calls.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <sddl.h>
#include <setupapi.h>
extern "C" {  // mingw-w64's hidsdi.h declares its functions without C linkage
#include <hidsdi.h>
}

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/win32_hid/win32_hid_bus.h"

namespace updater::win32 {

// A mismatch stops the build instead of sorting a system error into the wrong kind at run time.
// kErrorNoSuchDevice is left out because mingw-w64 has no name to compare it with.
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kErrorSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(kErrorDeviceNotConnected == ERROR_DEVICE_NOT_CONNECTED);
static_assert(kErrorInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(kErrorGenFailure == ERROR_GEN_FAILURE);
static_assert(kErrorDevNotExist == ERROR_DEV_NOT_EXIST);
static_assert(kErrorSemTimeout == ERROR_SEM_TIMEOUT);
static_assert(kErrorOperationAborted == ERROR_OPERATION_ABORTED);
static_assert(kErrorTimeout == ERROR_TIMEOUT);

// The record sizes the enumeration's size fields carry: the x86 ones, and
// the x86-64 ones that differ by their pointer-sized and aligned members.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == (sizeof(void*) == 4 ? 28 : 32));
// A four-byte size field and one character: 5 bytes when packed, 8 when padded to the field's
// alignment.
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == (sizeof(void*) == 4 ? 5 : 8));

namespace {

// The first call measures, the second converts. The length is passed explicitly, so `wide` needs
// no terminator and none is counted in the result. Zero is answered first because the system call
// treats a zero length as an error; a failed conversion also gives an empty string.
std::string Utf8(const wchar_t* wide, std::size_t length) {
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), size, nullptr, nullptr);
    return text;
}

// The reverse of Utf8, with the same two calls and the same empty result on failure.
std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::optional<std::string> InstanceIdOf(DEVINST node) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDA(node, id, sizeof id, 0) != CR_SUCCESS) return std::nullopt;
    return std::string(id, strnlen(id, sizeof id));
}

// Finds only nodes that are in the running device tree, not ones remembered from earlier. The cast
// is there because the call's parameter is not const. An empty id would locate the root of the
// tree.
std::optional<DEVINST> NodeOf(const std::string& instanceId) {
    DEVINST node = 0;
    if (CM_Locate_DevNodeA(&node, const_cast<char*>(instanceId.c_str()), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
        return std::nullopt;
    return node;
}

// A kernel object's security from its SDDL text, freed with the object's
// attributes; the system's default where the text is not taken.
class Security {
public:
    explicit Security(const wchar_t* sddl) {
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &m_descriptor, nullptr))
            m_attributes = {sizeof m_attributes, m_descriptor, FALSE};
    }
    // The conversion allocates the descriptor with LocalAlloc, so LocalFree must release it.
    ~Security() {
        if (m_descriptor) LocalFree(m_descriptor);
    }
    // A copy would free the same descriptor twice.
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
    // The pointer leads into this object, which must therefore live until the create call has
    // returned. Null asks Windows for its default security.
    SECURITY_ATTRIBUTES* Attributes() { return m_descriptor ? &m_attributes : nullptr; }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
};

// Every user may open a lock: another user's program must be refused, not
// be given a lock of its own.
constexpr const wchar_t* kLockSecurity = L"D:(A;;GA;;;WD)";
// Every user may read a holder's record; only its owner may write it.
constexpr const wchar_t* kRecordSecurity = L"D:(A;;GR;;;WD)(A;;GA;;;OW)";

class WindowsHidCalls final : public HidCalls {
public:
    WindowsHidCalls() { HidD_GetHidGuid(&m_hidClass); }

    // DIGCF_PRESENT leaves out devices that are not plugged in, and DIGCF_DEVICEINTERFACE is
    // needed because the GUID names an interface class. Failure is INVALID_HANDLE_VALUE here, not
    // null.
    std::optional<DeviceInfoSet> GetHidClassDevs() override {
        HDEVINFO set = SetupDiGetClassDevsA(&m_hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) return std::nullopt;
        return set;
    }

    std::optional<InterfaceEntry> InterfaceAt(DeviceInfoSet set, std::uint32_t index) override {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;  // 28 bytes on x86, 32 on x86-64
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &m_hidClass, index, &interfaceData)) return std::nullopt;

        DWORD required = 0;
        // This call has no buffer and is expected to fail; only `required` matters, and it stays 0
        // if no size could be given.
        SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, nullptr, 0, &required, nullptr);
        using Detail = SP_DEVICE_INTERFACE_DETAIL_DATA_A;
        if (required < sizeof(Detail)) return std::nullopt;
        // Whole records, so the storage is aligned for one.
        std::vector<Detail> detail((required + sizeof(Detail) - 1) / sizeof(Detail));
        detail[0].cbSize = sizeof(Detail);  // its fixed part: 5 bytes on x86, 8 on x86-64
        // On x86-64 a required size of 100 gives (100 + 7) / 8 = 13 records, or 104 bytes, so
        // rounding up never leaves the buffer short.
        const std::size_t bytes = detail.size() * sizeof(Detail);
        // Filled by the same call as the path; its DevInst ties the interface to its node in the
        // device tree.
        SP_DEVINFO_DATA node{};
        node.cbSize = sizeof node;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &interfaceData, detail.data(), static_cast<DWORD>(bytes), nullptr,
                                              &node))
            return std::nullopt;
        // The path runs on past the record's one-character array, to the
        // end of the buffer at most.
        const char* path = reinterpret_cast<const char*>(detail.data()) + offsetof(Detail, DevicePath);
        InterfaceEntry entry{std::string(path, strnlen(path, bytes - offsetof(Detail, DevicePath))), {}};
        // An unreadable id does not drop the interface: the bus lists it with an empty location.
        entry.instanceId = InstanceIdOf(node.DevInst).value_or("");
        return entry;
    }

    void DestroyDeviceInfoList(DeviceInfoSet set) override { SetupDiDestroyDeviceInfoList(set); }

    // With no access rights requested, Windows answers for the attributes even where it refuses
    // reading and writing, as it does for keyboards and mice. The handle is closed again before
    // returning.
    std::optional<HidIds> QueryIds(const std::string& path) override {
        HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        if (file == INVALID_HANDLE_VALUE) return std::nullopt;
        auto ids = GetAttributes(file);
        CloseHandle(file);
        return ids;
    }

    // `error` is written only on failure. The sharing flags let others open the same interface, so
    // keeping a second program out rests on the named locks the bus takes first.
    std::optional<FileHandle> OpenPath(const std::string& path, std::uint32_t& error) override {
        // Overlapped, so that every read and write can be given a time limit.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return std::nullopt;
        }
        return file;
    }

    std::optional<HidIds> GetAttributes(FileHandle file) override {
        HIDD_ATTRIBUTES attributes{};
        // The call requires the structure's size to be set beforehand.
        attributes.Size = sizeof attributes;
        if (!HidD_GetAttributes(file, &attributes)) return std::nullopt;
        return HidIds{attributes.VendorID, attributes.ProductID};
    }

    std::optional<std::size_t> Write(FileHandle file, std::span<const std::uint8_t> data, std::uint32_t timeoutMs,
                                     std::uint32_t& error) override {
        // The byte count pointer is null because an overlapped call cannot fill it reliably;
        // Transfer gets the count from GetOverlappedResult. The lambda may capture by reference
        // since Transfer runs it before returning.
        return Transfer(file, timeoutMs, error, [&](OVERLAPPED* overlapped) {
            return WriteFile(file, data.data(), static_cast<DWORD>(data.size()), nullptr, overlapped);
        });
    }

    std::optional<std::size_t> Read(FileHandle file, std::span<std::uint8_t> data, std::uint32_t timeoutMs,
                                    std::uint32_t& error) override {
        // A count shorter than the buffer is passed on as it is; the device class decides whether
        // it makes a whole report.
        return Transfer(file, timeoutMs, error, [&](OVERLAPPED* overlapped) {
            return ReadFile(file, data.data(), static_cast<DWORD>(data.size()), nullptr, overlapped);
        });
    }

    std::string ErrorText(std::uint32_t code) override {
        wchar_t* wide = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a new buffer's address through
        // the text parameter, hence the cast and the LocalFree below. Inserts are ignored because
        // there are no arguments to fill them. A code without a message gives length 0 and so an
        // empty text.
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
            0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
        std::string text = length > 0 && wide ? Utf8(wide, length) : std::string();
        if (wide) LocalFree(wide);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        return text;
    }

    bool GetIndexedString(FileHandle file, std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        // The size is in bytes, not characters.
        return HidD_GetIndexedString(file, stringIndex, buffer.data(), static_cast<ULONG>(buffer.size())) != FALSE;
    }

    void CloseFile(FileHandle file) override { CloseHandle(file); }

    // Gives nothing at the root, which has no parent; that ends the climb in UsbLocationOf.
    std::optional<std::string> ParentInstance(const std::string& instanceId) override {
        auto node = NodeOf(instanceId);
        DEVINST parent = 0;
        if (!node || CM_Get_Parent(&parent, *node, 0) != CR_SUCCESS) return std::nullopt;
        return InstanceIdOf(parent);
    }

    // Every failure gives an empty list, which UsbLocationOf takes as "no port here" and goes on
    // to the parent.
    std::vector<std::string> LocationPaths(const std::string& instanceId) override {
        std::vector<std::string> paths;
        auto node = NodeOf(instanceId);
        if (!node) return paths;
        ULONG type = 0;
        ULONG size = 0;
        // Called without a buffer to learn the size, so CR_BUFFER_SMALL is the good answer; a node
        // without the property ends here.
        if (CM_Get_DevNode_Registry_PropertyW(*node, CM_DRP_LOCATION_PATHS, &type, nullptr, &size, 0) !=
                CR_BUFFER_SMALL ||
            size == 0)
            return paths;
        // A list of strings, each ended by a null, the list by one more.
        std::vector<wchar_t> list(size / sizeof(wchar_t) + 2, L'\0');
        // The two spare characters are kept from the call and stay null, so the walk below ends
        // even if the stored list lacks its terminators. A size of 50 bytes makes 27 characters,
        // of which 50 bytes are offered.
        size = static_cast<ULONG>((list.size() - 2) * sizeof(wchar_t));
        if (CM_Get_DevNode_Registry_PropertyW(*node, CM_DRP_LOCATION_PATHS, &type, list.data(), &size, 0) !=
                CR_SUCCESS ||
            type != REG_MULTI_SZ)
            return paths;
        // Each step jumps over one string and its null; an empty string marks the end of the list.
        for (const wchar_t* at = list.data(); *at != L'\0'; at += wcslen(at) + 1) paths.push_back(Utf8(at, wcslen(at)));
        return paths;
    }

    // The event's existence is the lock: nobody signals it or waits for it here. Windows drops the
    // name with the last handle, also when a process dies, so a lock cannot outlast its holder.
    NamedObject CreateNamedEvent(const std::string& name) override {
        Security security(kLockSecurity);
        HANDLE event = CreateEventW(security.Attributes(), TRUE, FALSE, Wide(name).c_str());
        // Needed on success too: for a name already in use CreateEventW still returns a valid
        // handle and tells the difference only through this code.
        const DWORD error = GetLastError();
        if (event == nullptr) return {NamedObjectOutcome::kFailed, nullptr, error};
        if (error == ERROR_ALREADY_EXISTS) {
            // Keeping this handle would hold the name alive after the real holder has let go.
            CloseHandle(event);
            return {NamedObjectOutcome::kExisted, nullptr, 0};
        }
        return {NamedObjectOutcome::kCreated, event, 0};
    }

    // The record lives in memory backed by the page file and lasts while a handle to it is open,
    // so the caller must keep the returned one for as long as others should be able to read it.
    std::optional<FileHandle> PublishRecord(const std::string& name, std::span<const std::uint8_t> bytes) override {
        Security security(kRecordSecurity);
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0,
                                            static_cast<DWORD>(bytes.size()), Wide(name).c_str());
        if (mapping == nullptr) return std::nullopt;
        void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes.size());
        if (view == nullptr) {
            CloseHandle(mapping);
            return std::nullopt;
        }
        std::memcpy(view, bytes.data(), bytes.size());
        // Only the view goes; the bytes stay with the mapping.
        UnmapViewOfFile(view);
        return mapping;
    }

    // The mapping does not tell the record's length, so the caller must know `size`. Gives nothing
    // when no such record exists or it cannot be mapped.
    std::optional<std::vector<std::uint8_t>> ReadRecord(const std::string& name, std::size_t size) override {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(name).c_str());
        if (mapping == nullptr) return std::nullopt;
        std::optional<std::vector<std::uint8_t>> bytes;
        if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size)) {
            const auto* first = static_cast<const std::uint8_t*>(view);
            // Copied out because the pointer is dead once the view is unmapped.
            bytes.emplace(first, first + size);
            UnmapViewOfFile(view);
        }
        CloseHandle(mapping);
        return bytes;
    }

    // Closing the last handle of a named event or mapping also frees its name.
    void CloseObject(FileHandle object) override { CloseHandle(object); }

    std::uint32_t ProcessId() override { return GetCurrentProcessId(); }

    std::string ProgramName() override {
        // Starts at 260 characters and doubles, 520, 1040 and so on, to 33280 at most, the first
        // size not below the loop's limit. A result equal to the buffer size is the sign of a cut
        // path.
        std::vector<wchar_t> path(MAX_PATH);
        DWORD length = 0;
        // Longer paths than MAX_PATH are cut to the buffer: try a larger one.
        while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size() &&
               path.size() < 32768)
            path.resize(path.size() * 2);
        // A failed call leaves length 0, which passes through the steps below as an empty name.
        std::wstring name(path.data(), length);
        if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
        // The case of the ending does not matter: "Updater.EXE" becomes "Updater". A file called
        // just ".exe" keeps its name, since nothing would be left.
        if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
        return Utf8(name.data(), name.size());
    }

private:
    // Starts one overlapped transfer with `start` and waits for it at most
    // `timeoutMs`; cancels it when the time is up.
    template <class Start>
    static std::optional<std::size_t> Transfer(HANDLE file, std::uint32_t timeoutMs, std::uint32_t& error,
                                               Start start) {
        // It lives on this stack frame, so the function must not return while the transfer is
        // pending.
        OVERLAPPED overlapped{};
        // Manual reset, because the event is waited on twice, here and inside GetOverlappedResult;
        // an automatic one would be used up by the first wait and could leave the second hanging.
        overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (overlapped.hEvent == nullptr) {
            error = GetLastError();
            return std::nullopt;
        }
        std::optional<std::size_t> result;
        // Pending is the usual answer, but a transfer may also complete at once; both go through
        // the same wait. Any other error means nothing was started and there is nothing to wait
        // for.
        if (start(&overlapped) || GetLastError() == ERROR_IO_PENDING) {
            // Time is up: cancel this transfer alone (a timed-out write is a
            // failed write; the report may or may not have gone out).
            const bool timedOut = WaitForSingleObject(overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0;
            // Only a request: the transfer may still complete before the cancel reaches it.
            if (timedOut) CancelIoEx(file, &overlapped);
            // Waits for the transfer's end, completed or cancelled: until then
            // the system may still write into the buffer and the OVERLAPPED.
            DWORD transferred = 0;
            // A transfer that completed despite the cancel counts as done and returns its byte
            // count. A cancelled one is reported as ERROR_TIMEOUT in place of the system's code
            // for an aborted operation. `error` is left untouched on success.
            if (GetOverlappedResult(file, &overlapped, &transferred, TRUE)) result = transferred;
            else error = timedOut ? ERROR_TIMEOUT : GetLastError();
        } else {
            error = GetLastError();
        }
        CloseHandle(overlapped.hEvent);
        return result;
    }

    GUID m_hidClass{};
};

}  // namespace

// Shared because the bus and each open device hold it; a device needs it until its destructor has
// closed the file.
std::shared_ptr<HidCalls> MakeWindowsHidCalls() { return std::make_shared<WindowsHidCalls>(); }

}  // namespace updater::win32
