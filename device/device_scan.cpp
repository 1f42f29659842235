/*
 * Walks the interfaces on the HID bus, opens those that fit the wanted ids and path, and lets the
 * caller's test decide on each. An opened candidate is stored in the caller's handle before the
 * test runs, so the test can exchange reports with it. Depending on the match settings the walk
 * stops at the first match, leaving it open, or continues to the end; the optional report records
 * what was met on the way.
 */
#include "device/device_scan.h"

#include <algorithm>
#include <iterator>

#include "device/open_hid_interface.h"

namespace updater {

bool ScanReport::PermissionDenied() const {
    return std::any_of(unopened.begin(), unopened.end(), [](const Unopened& u) {
        return u.error == OpenError::kPermissionDenied;
    });
}

std::vector<ScanReport::Unopened> ScanReport::NotAllowed() const {
    std::vector<Unopened> notAllowed;
    std::copy_if(unopened.begin(), unopened.end(), std::back_inserter(notAllowed),
                 [](const Unopened& u) { return u.error == OpenError::kPermissionDenied; });
    return notAllowed;
}

const char* DescribeOpenError(OpenError error) {
    switch (error) {
    case OpenError::kNone: return "no error";
    case OpenError::kPermissionDenied: return "permission denied";
    case OpenError::kBusy: return "in use by another program";
    case OpenError::kGone: return "removed";
    case OpenError::kOther: break;
    }
    return "cannot be opened";
}

bool ScanForDevice(HidBus& bus, HidDeviceHandle& member, const DeviceMatch& match,
                   ScanReport* report) {
    member.reset();
    // A listing of everything present wants the foreign interfaces named too.
    bus.BeginScan(match.collectAll ? std::span<const HidIds>() : match.ids.Ids());
    for (std::size_t index = 0;; ++index) {
        if (match.stop && match.stop->Requested()) return false;
        OpenResult opened = OpenHidInterface(bus, index, match.ids, match.path);
        const HidInterfaceInfo& info = opened.info;
        switch (opened.status) {
        case OpenStatus::kNoInterface:
            // The end of the list also gives false when matches were found in a collecting scan;
            // such callers gather their results in the accept callback.
            return false;
        case OpenStatus::kNotWanted:
            if (report) report->examined.push_back({info.path, info.ids, false, false});
            continue;
        case OpenStatus::kCannotOpen:
            if (report) {
                report->examined.push_back({info.path, info.ids, false, false});
                report->unopened.push_back({info.path, info.ids, opened.error});
            }
            continue;
        case OpenStatus::kOpened:
            break;
        }

        // Stored at once: the match test may talk to the candidate through it.
        member = std::move(opened.handle);
        auto ids = member->GetAttributes();
        // The order matters: accept may send commands, so it runs only after the opened device's
        // own attributes were read and admitted.
        bool matched = ids && match.ids.Admits(*ids) && (!match.accept || match.accept(*ids, info.path));
        if (report) report->examined.push_back({info.path, ids, true, matched});
        if (matched && !match.collectAll && !match.everyMatch) return true;
        // Closes a rejected candidate, and also a match in a collecting scan unless accept has
        // moved the handle elsewhere.
        member.reset();
    }
}

}  // namespace updater
