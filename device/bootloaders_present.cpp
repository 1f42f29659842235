#include "device/bootloaders_present.h"

#include "device/bootloader_protocol.h"

namespace updater {

std::vector<PresentBootloader> FindEveryBootloader(BootloaderLink& link, std::uint8_t identityByte,
                                                   const StopSignal* stop, ScanReport* report, bool everyInterface) {
    link.Close();
    std::vector<PresentBootloader> found;
    // The first one stays open while the others are asked: when it is the
    // only one, the update's exchanges follow its identity query as they
    // would after FindBootloaderDevice.
    HidDeviceHandle first;
    DeviceMatch match;
    match.ids = kBootloaderIds;
    match.accept = [&](HidIds, const HidInterfaceInfo& at) {
        const auto release = IdentifyBootloader(link, identityByte, at.path, report);
        if (!release) return false;
        found.push_back({at.path, *release, at.location});
        if (found.size() == 1) first = std::move(link.Handle());
        return true;
    };
    match.everyMatch = true;
    match.collectAll = everyInterface;
    match.stop = stop;
    ScanForDevice(link.Bus(), link.Handle(), match, report);
    if (stop && stop->Requested()) return {};
    if (found.size() == 1) {
        link.Handle() = std::move(first);
        link.SetFoundAt({found.front().path, std::nullopt, found.front().location});
    }
    return found;
}

std::optional<std::uint32_t> OpenBootloaderAt(BootloaderLink& link, std::uint8_t identityByte,
                                              const std::string& name, const StopSignal* stop, ScanReport* report) {
    link.Close();
    std::optional<std::uint32_t> release;
    DeviceMatch match;
    match.ids = kBootloaderIds;
    match.name = name;
    match.accept = [&](HidIds, const HidInterfaceInfo& at) {
        release = IdentifyBootloader(link, identityByte, at.path, report);
        if (release) link.SetFoundAt(at);
        return release.has_value();
    };
    match.stop = stop;
    if (!ScanForDevice(link.Bus(), link.Handle(), match, report)) return std::nullopt;
    return release;
}

}  // namespace updater
