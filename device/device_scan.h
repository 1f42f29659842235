// The scan over the present HID interfaces for one wanted device.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/device_error.h"
#include "common/stop_signal.h"
#include "device/hid_bus.h"

namespace updater {

struct DeviceMatch {
    // The ids the wanted device can have (the bootloader's pair, the
    // application-mode table); empty: any. Interfaces whose enumerated ids
    // are not among them are never opened, so foreign devices are left
    // untouched, and the bus is told to look at just these.
    HidIdSet ids;
    // The full test on an opened candidate, which is already in the handle
    // member and may be spoken to; `at` is the interface as enumerated.
    // Empty means `ids` decide.
    std::function<bool(HidIds ids, const HidInterfaceInfo& at)> accept;
    // Examine every interface, foreign ones too (listed, never opened):
    // accepted ones are recorded as matched, closed, and the scan goes on
    // (for listing all devices present).
    bool collectAll = false;
    // Go on past an accepted interface to the end, as collectAll does, but
    // look at the wanted ids only. The accept test takes from the handle
    // member what it keeps; the rest is closed.
    bool everyMatch = false;
    // Non-empty: only the interface this names is opened (its node path, or
    // its location, as this scan finds it: device_name.h); the others are
    // passed over as not wanted.
    std::string name;
    // Ends the scan early (without a device) once requested.
    const StopSignal* stop = nullptr;
    // Given: receives the accepted interface as enumerated (its location
    // too), for a claim on its place.
    HidInterfaceInfo* accepted = nullptr;
};

// The device is locked by another program (named as far as the system
// tells): nothing was sent to it.
inline bool LockedByAnotherProgram(const OpenError& error) {
    return error.kind == OpenErrorKind::kBusy && error.holder.has_value();
}

// What a scan saw, for diagnosis (`list`) and for the permission hint.
struct ScanReport {
    struct Examined {
        std::string path;
        std::optional<HidIds> ids;  // empty when they could not be read
        bool opened = false;
        bool matched = false;
        std::string location = {};  // where it is plugged in; empty when unknown
    };
    struct Unopened {
        std::string path;
        std::optional<HidIds> ids;
        OpenError error = OpenErrorKind::kOther;
        std::string location = {};
    };
    // A bootloader that was opened and asked, but is not the wanted product's.
    struct Refused {
        std::string path;
        // The identity it answered with; empty when it did not answer.
        std::optional<std::uint32_t> identity;
        // Why it did not answer: the failed write of the query or read of
        // its reply, numbered as the link numbers reports.
        std::optional<DeviceError> error;
    };
    std::vector<Examined> examined;
    std::vector<Unopened> unopened;
    std::vector<Refused> refused;

    bool PermissionDenied() const;
    // The interfaces another program holds, of `ids` (or whose ids could
    // not be told without an open): in use, sent nothing.
    std::vector<Unopened> InUse(const HidIdSet& ids) const;
    // The interfaces that are present but may not be opened.
    std::vector<Unopened> NotAllowed() const;
};

// Examines the present interfaces in order and leaves the first accepted one
// open in `member` (true), or leaves `member` null (false). Interfaces that
// cannot be opened, or whose ids cannot be read, are skipped.
bool ScanForDevice(HidBus& bus, HidDeviceHandle& member, const DeviceMatch& match,
                   ScanReport* report = nullptr);

const char* DescribeOpenError(const OpenError& error);

}  // namespace updater
