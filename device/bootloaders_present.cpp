/*
 * Finds the product's bootloaders among the interfaces on the bus, either all of them or the one
 * at a known path. Both functions close the link first and let ScanForDevice place each candidate
 * in the link's handle, where IdentifyBootloader queries it. The link ends up open only when a
 * single device is the result.
 */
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
    match.accept = [&](HidIds, const std::string& path) {
        const auto release = IdentifyBootloader(link, identityByte, path, report);
        if (!release) return false;
        found.push_back({path, *release});
        // Moving the handle out keeps this device open, because the scan resets the link's slot
        // after each candidate. If a second one turns up, the first is released when this function
        // returns.
        if (found.size() == 1) first = std::move(link.Handle());
        return true;
    };
    match.everyMatch = true;
    match.collectAll = everyInterface;
    match.stop = stop;
    ScanForDevice(link.Bus(), link.Handle(), match, report);
    if (stop && stop->Requested()) return {};
    // The scan's own result is no guide here, since with everyMatch it runs to the end and returns
    // false even after matches.
    if (found.size() == 1) {
        link.Handle() = std::move(first);
        link.SetPath(found.front().path);
    }
    return found;
}

std::optional<std::uint32_t> OpenBootloaderAt(BootloaderLink& link, std::uint8_t identityByte,
                                              const std::string& path, const StopSignal* stop, ScanReport* report) {
    link.Close();
    std::optional<std::uint32_t> release;
    DeviceMatch match;
    match.ids = kBootloaderIds;
    match.path = path;
    match.accept = [&](HidIds, const std::string& at) {
        release = IdentifyBootloader(link, identityByte, at, report);
        return release.has_value();
    };
    match.stop = stop;
    if (!ScanForDevice(link.Bus(), link.Handle(), match, report)) return std::nullopt;
    link.SetPath(path);
    return release;
}

}  // namespace updater
