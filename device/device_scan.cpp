#include "device/device_scan.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace updater {

namespace {

enum class OpenStatus {
    kNoInterface,  // no interface at that index: a scan is over
    kNotWanted,    // its enumerated ids fail the match, or it is at another path; not opened
    kCannotOpen,   // present but not openable for reading and writing
    kOpened,
};

struct OpenResult {
    OpenStatus status = OpenStatus::kNoInterface;
    HidDeviceHandle handle;
    HidInterfaceInfo info;  // the interface's path (owned here) and enumerated ids
    OpenError error;
};

// Opens the index-th present HID interface for reading and writing. An
// interface whose ids the enumeration already tells and that `wanted` does
// not admit is not opened at all, nor one at another path than `onlyPath`
// when that is given.
OpenResult OpenInterface(HidBus& bus, std::size_t index, const HidIdSet& wanted, std::string_view onlyPath) {
    OpenResult result;
    auto info = bus.InterfaceAt(index);
    if (!info) return result;
    result.info = std::move(*info);
    if ((result.info.ids && !wanted.Admits(*result.info.ids)) || (!onlyPath.empty() && result.info.path != onlyPath)) {
        result.status = OpenStatus::kNotWanted;
        return result;
    }
    result.handle = bus.Open(result.info, result.error);
    result.status = result.handle ? OpenStatus::kOpened : OpenStatus::kCannotOpen;
    return result;
}

}  // namespace

bool ScanReport::PermissionDenied() const {
    return std::any_of(unopened.begin(), unopened.end(), [](const Unopened& u) {
        return u.error.kind == OpenErrorKind::kPermissionDenied;
    });
}

std::vector<ScanReport::Unopened> ScanReport::NotAllowed() const {
    std::vector<Unopened> notAllowed;
    std::copy_if(unopened.begin(), unopened.end(), std::back_inserter(notAllowed),
                 [](const Unopened& u) { return u.error.kind == OpenErrorKind::kPermissionDenied; });
    return notAllowed;
}

const char* DescribeOpenError(const OpenError& error) {
    switch (error.kind) {
    case OpenErrorKind::kNone: return "no error";
    case OpenErrorKind::kPermissionDenied: return "permission denied";
    case OpenErrorKind::kBusy: return "in use by another program";
    case OpenErrorKind::kGone: return "removed";
    case OpenErrorKind::kOther: break;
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
        OpenResult opened = OpenInterface(bus, index, match.ids, match.path);
        const HidInterfaceInfo& info = opened.info;
        switch (opened.status) {
        case OpenStatus::kNoInterface:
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
        bool matched = ids && match.ids.Admits(*ids) && (!match.accept || match.accept(*ids, info.path));
        if (report) report->examined.push_back({info.path, ids, true, matched});
        if (matched && !match.collectAll && !match.everyMatch) return true;
        member.reset();
    }
}

}  // namespace updater
