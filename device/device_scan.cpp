#include "device/device_scan.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "device/device_name.h"

namespace updater {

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

std::vector<ScanReport::Unopened> ScanReport::InUse(const HidIdSet& ids) const {
    std::vector<Unopened> inUse;
    std::copy_if(unopened.begin(), unopened.end(), std::back_inserter(inUse), [&](const Unopened& u) {
        return LockedByAnotherProgram(u.error) && (!u.ids || ids.Admits(*u.ids));
    });
    return inUse;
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
        auto present = bus.InterfaceAt(index);
        if (!present) return false;
        const HidInterfaceInfo info = std::move(*present);
        // Ids the enumeration tells that the match does not admit, or
        // another device than the one wanted: not opened at all.
        if ((info.ids && !match.ids.Admits(*info.ids)) || (!match.name.empty() && !NamesDevice(match.name, info))) {
            if (report) report->examined.push_back({info.path, info.ids, false, false, info.location});
            continue;
        }
        OpenError error;
        HidDeviceHandle opened = bus.Open(info, error);
        if (!opened) {
            if (report) {
                report->examined.push_back({info.path, info.ids, false, false, info.location});
                report->unopened.push_back({info.path, info.ids, std::move(error), info.location});
            }
            continue;
        }

        // Stored at once: the match test may talk to the candidate through it.
        member = std::move(opened);
        auto ids = member->GetAttributes();
        bool matched = ids && match.ids.Admits(*ids) && (!match.accept || match.accept(*ids, info));
        if (report) report->examined.push_back({info.path, ids, true, matched, info.location});
        if (matched && !match.collectAll && !match.everyMatch) {
            if (match.accepted) *match.accepted = info;
            return true;
        }
        member.reset();
    }
}

}  // namespace updater
