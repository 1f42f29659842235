/*
 * Runs a search pass in two steps: look for a bootloader under the current choice, and only if
 * that finds nothing, try to switch a device out of application mode. The first step leaves its
 * find open in the shared link; the second only sends a request, so the bootloader itself is left
 * for a later pass to find.
 */
#include "update/bootloader_search.h"

namespace updater {

BootloaderSearch::BootloaderSearch(BootloaderLink& link, const DeviceProfile& profile, const FirmwarePackage& package,
                                   ApplicationModeSwitch* applicationMode)
    : m_link(link), m_profile(profile), m_package(package), m_applicationMode(applicationMode) {}

SearchFound BootloaderSearch::Pass(StopSignal* stop, ScanReport* report) {
    SearchFound found = FindChosen(stop, report);
    if (found.result != SearchResult::kNothing) return found;
    // The stop is checked again here because a search cut short also returns kNothing and must not
    // lead to a switch.
    if ((stop && stop->Requested()) || !m_choice.path.empty()) return {};
    return {SwitchApplicationMode(stop, report), std::nullopt, {}};
}

SearchFound BootloaderSearch::FindChosen(const StopSignal* stop, ScanReport* report) {
    const std::uint8_t identity = m_profile.identityByte;
    // A path takes precedence: refuseSeveral is not looked at when one is set.
    if (!m_choice.path.empty()) {
        const auto release = OpenBootloaderAt(m_link, identity, m_choice.path, stop, report);
        return release ? SearchFound{SearchResult::kBootloader, release, {}} : SearchFound{};
    }
    if (!m_choice.refuseSeveral) {
        const auto release = FindBootloaderDevice(m_link, identity, stop, report);
        return release ? SearchFound{SearchResult::kBootloader, release, {}} : SearchFound{};
    }
    auto present = FindEveryBootloader(m_link, identity, stop, report);
    if (present.size() == 1) return {SearchResult::kBootloader, present.front().release, {}};
    if (present.empty()) return {};
    return {SearchResult::kSeveral, std::nullopt, std::move(present)};
}

std::optional<std::uint32_t> BootloaderSearch::FindBootloader(const StopSignal* stop, ScanReport* report) {
    return FindChosen(stop, report).release;
}

SearchResult BootloaderSearch::SwitchApplicationMode(StopSignal* stop, ScanReport* report) {
    if (!m_applicationMode) return SearchResult::kNothing;
    HidDeviceHandle device = m_applicationMode->Find(m_link.Bus(), report);
    if (!device) return SearchResult::kNothing;
    // In its bootloader a real device could only be refused sample firmware:
    // leave it running its own.
    if (!m_package.MayChange(device->IsEmulated())) return SearchResult::kSampleRefused;
    if (m_switching) m_switching();
    // When this fails the callback has already run, yet the pass reports kNothing.
    if (!m_applicationMode->Enter(std::move(device), m_link.OutReport(), stop)) return SearchResult::kNothing;
    return SearchResult::kSwitched;
}

}  // namespace updater
