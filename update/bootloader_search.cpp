#include "update/bootloader_search.h"

namespace updater {

BootloaderSearch::BootloaderSearch(BootloaderLink& link, const DeviceProfile& profile, const FirmwarePackage& package,
                                   ApplicationModeSwitch* applicationMode)
    : m_link(link), m_profile(profile), m_package(package), m_applicationMode(applicationMode) {}

SearchFound BootloaderSearch::Pass(StopSignal* stop, ScanReport* report) {
    if (auto release = FindBootloader(stop, report)) return {SearchResult::kBootloader, release};
    if (stop && stop->Requested()) return {};
    return {SwitchApplicationMode(stop, report), std::nullopt};
}

std::optional<std::uint32_t> BootloaderSearch::FindBootloader(const StopSignal* stop, ScanReport* report) {
    return FindBootloaderDevice(m_link, m_profile.identityByte, stop, report);
}

SearchResult BootloaderSearch::SwitchApplicationMode(StopSignal* stop, ScanReport* report) {
    if (!m_applicationMode) return SearchResult::kNothing;
    HidDeviceHandle device = m_applicationMode->Find(m_link.Bus(), report);
    if (!device) return SearchResult::kNothing;
    // In its bootloader a real device could only be refused sample firmware:
    // leave it running its own.
    if (!m_package.MayChange(device->IsEmulated())) return SearchResult::kSampleRefused;
    if (m_switching) m_switching();
    if (!m_applicationMode->Enter(std::move(device), m_link.OutReport(), stop)) return SearchResult::kNothing;
    return SearchResult::kSwitched;
}

}  // namespace updater
