#include "update/bootloader_search.h"

#include <algorithm>

#include "device/bootloader_protocol.h"
#include "device/device_name.h"

namespace updater {

namespace {

// Those of `ids` that another program held in what a scan added to `report`
// from `from` on.
std::vector<ScanReport::Unopened> InUseSince(const ScanReport& report, std::size_t from, const HidIdSet& ids) {
    ScanReport added;
    added.unopened.assign(report.unopened.begin() + static_cast<std::ptrdiff_t>(from), report.unopened.end());
    return added.InUse(ids);
}

}  // namespace

BootloaderSearch::BootloaderSearch(BootloaderLink& link, const DeviceProfile& profile, const FirmwarePackage& package,
                                   ApplicationModeSwitch* applicationMode)
    : m_link(link), m_profile(profile), m_package(package), m_applicationMode(applicationMode) {}

SearchFound BootloaderSearch::Pass(StopSignal* stop, ScanReport* report) {
    SearchFound found = FindChosen(stop, report);
    if (found.result != SearchResult::kNothing && found.result != SearchResult::kBusy) return found;
    if ((stop && stop->Requested()) || (!m_choice.name.empty() && !IsLocationName(m_choice.name))) return found;
    // A bootloader in use may be another product's: a device running ours
    // is still switched.
    const SearchResult switched = SwitchApplicationMode(stop, report);
    if (switched == SearchResult::kBusy) {
        found.result = SearchResult::kBusy;
        // One device can be in both lists where the ids need an open to be told.
        for (auto& unopened : m_switchInUse)
            if (std::none_of(found.inUse.begin(), found.inUse.end(),
                             [&](const ScanReport::Unopened& u) { return u.path == unopened.path; }))
                found.inUse.push_back(std::move(unopened));
        return found;
    }
    if (switched != SearchResult::kNothing) return {switched, std::nullopt, {}, {}};
    return found;
}

SearchFound BootloaderSearch::FindChosen(const StopSignal* stop, ScanReport* report) {
    ScanReport own;
    if (!report) report = &own;
    const std::size_t from = report->unopened.size();
    const std::uint8_t identity = m_profile.identityByte;
    SearchFound found;
    const std::string& chosen = m_choice.name.empty() ? m_followed : m_choice.name;
    if (!chosen.empty()) {
        if (const auto release = OpenBootloaderAt(m_link, identity, chosen, stop, report))
            found = {SearchResult::kBootloader, release, {}, {}};
    } else if (!m_choice.refuseSeveral) {
        if (const auto release = FindBootloaderDevice(m_link, identity, stop, report))
            found = {SearchResult::kBootloader, release, {}, {}};
    } else {
        auto present = FindEveryBootloader(m_link, identity, stop, report);
        if (present.size() == 1) found = {SearchResult::kBootloader, present.front().release, {}, {}};
        if (present.size() > 1) found = {SearchResult::kSeveral, std::nullopt, std::move(present), {}};
    }
    if (found.result == SearchResult::kBootloader) {
        m_placeClaim.reset();
        m_followed.clear();
        return found;
    }
    found.inUse = InUseSince(*report, from, kBootloaderIds);
    if (found.result == SearchResult::kNothing && !found.inUse.empty()) found.result = SearchResult::kBusy;
    return found;
}

std::optional<std::uint32_t> BootloaderSearch::FindBootloader(const StopSignal* stop, ScanReport* report) {
    return FindChosen(stop, report).release;
}

SearchResult BootloaderSearch::SwitchApplicationMode(StopSignal* stop, ScanReport* report) {
    m_switchInUse.clear();
    // A device is followed from its switch on; none when none is switched.
    m_followed.clear();
    if (!m_applicationMode) return SearchResult::kNothing;
    ScanReport own;
    if (!report) report = &own;
    const std::size_t from = report->unopened.size();
    HidInterfaceInfo at;
    HidDeviceHandle device = m_applicationMode->Find(m_link.Bus(), report, at, m_choice.name);
    if (!device) {
        m_switchInUse = InUseSince(*report, from, m_applicationMode->ApplicationModeIds());
        return m_switchInUse.empty() ? SearchResult::kNothing : SearchResult::kBusy;
    }
    // In its bootloader a real device could only be refused sample firmware:
    // leave it running its own.
    if (!m_package.MayChange(device->IsEmulated())) return SearchResult::kSampleRefused;
    // Claimed before anything is sent, and kept past the request: the
    // bootloader appears at the same place, under a node not known yet.
    OpenError error;
    m_placeClaim = m_link.Bus().ClaimPlace(at, error);
    if (!m_placeClaim && LockedByAnotherProgram(error)) {
        m_switchInUse.push_back({at.path, at.ids ? at.ids : device->GetAttributes(), std::move(error), at.location});
        return SearchResult::kBusy;
    }
    // A place that could not be claimed for another reason is no worse off
    // than one on a system without place locks: the switch goes on.
    if (m_switching) m_switching();
    if (!m_applicationMode->Enter(std::move(device), m_link.OutReport(), stop)) {
        m_placeClaim.reset();
        return SearchResult::kNothing;
    }
    m_followed = at.location;
    return SearchResult::kSwitched;
}

}  // namespace updater
