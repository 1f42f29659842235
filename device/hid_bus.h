// HID bus port: the only way the core reaches HID devices. Adapters exist for
// the host's HID stack on each platform and for the emulated device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/device_error.h"
#include "device/hid_report.h"

namespace updater {

struct HidIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    friend bool operator==(const HidIds&, const HidIds&) = default;
};

// The ids a scan is limited to: one pair (the bootloader's) or a table's
// (the application mode's). Empty: no interface is left out.
class HidIdSet {
public:
    HidIdSet() = default;
    HidIdSet(HidIds one) : m_ids{one} {}
    HidIdSet(std::span<const HidIds> table) : m_ids(table.begin(), table.end()) {}
    template <std::size_t N>
    HidIdSet(const std::array<HidIds, N>& table) : HidIdSet(std::span<const HidIds>(table)) {}

    std::span<const HidIds> Ids() const { return m_ids; }
    bool Empty() const { return m_ids.empty(); }
    bool Contains(HidIds ids) const;
    // Whether an interface with `ids` is left in: every one when empty.
    bool Admits(HidIds ids) const { return Empty() || Contains(ids); }

private:
    std::vector<HidIds> m_ids;
};

inline bool HidIdSet::Contains(HidIds ids) const {
    for (const HidIds& wanted : m_ids)
        if (wanted == ids) return true;
    return false;
}

// One present HID interface as the enumeration reports it.
struct HidInterfaceInfo {
    std::string path;
    // Known without opening the interface where the platform tells them
    // (Linux); empty where an open handle is needed to read them (Windows).
    std::optional<HidIds> ids;
    // The device's lasting name: where it is plugged in ("usb:1-2.3", the
    // USB port path, on Linux). It stays the same across a replug into the
    // same port and across the receiver's restart into its bootloader, when
    // the node path changes. Empty where the platform cannot tell it.
    std::string location = {};
};

enum class OpenErrorKind {
    kNone,
    kPermissionDenied,  // the user may not open it; a udev rule fixes that
    kBusy,              // held exclusively elsewhere, or locked by another program
    kGone,              // vanished between enumeration and open
    kOther,
};

// The program that holds a device's lock, as far as the system tells:
// either may be unknown ("another program").
struct DeviceHolder {
    std::optional<std::string> program;   // its name, "receiver_updater"
    std::optional<std::int64_t> process;  // its process id
    friend bool operator==(const DeviceHolder&, const DeviceHolder&) = default;
};

// Why an interface could not be opened: the kind, and the system's own code
// (errno, GetLastError) and text where the system gave one.
struct OpenError {
    OpenErrorKind kind = OpenErrorKind::kNone;
    std::optional<std::int64_t> systemCode;
    std::optional<std::string> systemText;
    // With kBusy, when another program holds the device's lock: nothing was
    // sent to it.
    std::optional<DeviceHolder> holder;

    OpenError() = default;
    // A failure the system gave no reason for (the emulated bus's).
    OpenError(OpenErrorKind k) : kind(k) {}  // NOLINT: a kind alone is an error without a reason
    OpenError(OpenErrorKind k, std::int64_t code, std::string text)
        : kind(k), systemCode(code), systemText(std::move(text)) {}
};

// An open HID interface. Destroying it closes it.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    // Vendor and product ids read through the open handle.
    virtual std::optional<HidIds> GetAttributes() = 0;

    // Writes one output report (byte 0 is the report ID). Fails when the
    // device has not taken it within `timeoutMs`: a device that stops taking
    // reports must not hold the run, as a silent one does not hold a read.
    // A failure says its kind and the system's reason.
    virtual DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) = 0;

    // Reads one input report into `report` (byte 0 receives the report ID).
    // Fails, timed out, when nothing arrives within `timeoutMs`.
    virtual DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) = 0;

    // An input report that has already arrived, taken without waiting: a
    // reply that came after its read gave up. False when none is waiting.
    virtual bool TakeWaitingReport(HidReport& report) { return ReadReport(report, 0).Ok(); }

    // Indexed string request with a buffer of `buffer.size()` bytes.
    virtual bool GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) = 0;

    // True only for the built-in emulated device.
    virtual bool IsEmulated() const { return false; }
};

using HidDeviceHandle = std::unique_ptr<HidDevice>;

// This program's hold on the place a device is plugged in (its location):
// while it lives, no other program may open a device there, whatever node
// it gets. Destroying it lets go; so does the end of the process, however
// it ends.
class PlaceClaim {
public:
    virtual ~PlaceClaim() = default;
};

using PlaceClaimHandle = std::unique_ptr<PlaceClaim>;

class HidBus {
public:
    virtual ~HidBus() = default;

    // Called at the start of every scan; an adapter may take one enumeration
    // snapshot here and answer `InterfaceAt` from it. With `only` not empty,
    // the scan wants no other ids: an adapter that can ask the system for
    // just those may leave the others out (they would never be opened anyway).
    virtual void BeginScan(std::span<const HidIds> only) { (void)only; }

    // The index-th present HID interface, or nothing past the last one.
    virtual std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) = 0;

    // Opens an interface for reading and writing; null with `error` set when
    // it cannot be opened. The device's locks (its place's and its node's)
    // are taken first and live as long as the handle: a device another
    // program holds is not opened at all (kBusy, with the holder where the
    // system tells it). A place this program claims (ClaimPlace) lets its
    // own opens there through.
    virtual HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) = 0;

    // Claims the place `info` is plugged in for as long as the claim lives,
    // so that the device that appears there after a restart (the receiver's
    // bootloader) is this program's alone. Null with `error` kBusy (and the
    // holder) when another program holds it. A bus that cannot lock claims
    // nothing and returns an empty claim.
    virtual PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) {
        (void)info;
        error = OpenError();
        return std::make_unique<PlaceClaim>();
    }
};

}  // namespace updater
