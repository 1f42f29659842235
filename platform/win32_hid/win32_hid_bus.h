// The HID bus on Windows: the present HID interfaces through the device
// setup interface, each with where its USB device is plugged in, opened as a
// file under the device's named locks and spoken to with overlapped I/O so
// that every read and write has a time limit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/hid_bus.h"
#include "platform/win32_hid/hid_calls.h"
#include "platform/win32_hid/named_locks.h"

namespace updater::win32 {

// The system error codes the adapter tells apart (winerror.h; the Windows
// side checks these values against the SDK's).
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorDeviceNotConnected = 1167;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorDevNotExist = 55;
inline constexpr std::uint32_t kErrorSemTimeout = 121;
inline constexpr std::uint32_t kErrorNoSuchDevice = 433;  // ERROR_NO_SUCH_DEVICE, which mingw-w64 lacks
inline constexpr std::uint32_t kErrorOperationAborted = 995;
inline constexpr std::uint32_t kErrorTimeout = 1460;

// Why CreateFileA refused an interface, in the HID port's terms, with the
// system's code and `text`.
OpenError OpenErrorFromSystem(std::uint32_t code, std::string text);

// A failed transfer as a device error: its kind from the system's code
// (0: none, the transfer was short), with that code and `text`.
DeviceError DeviceErrorFromSystem(std::uint32_t code, std::string text);

// The vendor and product a USB HID interface's path carries
// ("...#vid_0079&pid_1836#..."), or nothing for other paths.
std::optional<HidIds> IdsFromInterfacePath(const std::string& path);

// The keys of an interface's locks: its place's (its location; its path
// where the location is unknown) and its node's (its path).
std::string PlaceLockKey(const HidInterfaceInfo& info);
std::string NodeLockKey(const HidInterfaceInfo& info);

// One device information set per scan, walked whole and destroyed at once;
// InterfaceAt answers from that snapshot. The ids come from the path or from
// a handle without access rights, so only interfaces the scan wants are
// opened for reading and writing. Open takes the place's lock (where the
// location is known) and the node's, in `locks`, which every bus of a
// process shares unless a test gives one its own.
std::unique_ptr<HidBus> MakeWin32HidBus(std::shared_ptr<HidCalls> calls,
                                        std::shared_ptr<NamedLocks> locks = NamedLocks::ForProcess());

}  // namespace updater::win32
