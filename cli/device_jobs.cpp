#include "cli/device_jobs.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "device/bootloader_protocol.h"
#include "device/device_name.h"

namespace updater::cli {

std::vector<FoundDevice> OpenEveryBootloader(HidBus& bus, std::uint8_t identityByte,
                                             const std::set<std::string>& held, const StopSignal* stop,
                                             ScanReport* report) {
    std::vector<FoundDevice> found;
    const HidIds only[] = {kBootloaderIds};
    bus.BeginScan(only);
    // The snapshot first: the opens and queries below may take a while, and
    // the bus's answers are for this scan.
    std::vector<HidInterfaceInfo> present;
    for (std::size_t i = 0;; ++i) {
        auto info = bus.InterfaceAt(i);
        if (!info) break;
        if (info->ids && !(*info->ids == kBootloaderIds)) continue;
        if (held.count(info->path) == 0) present.push_back(std::move(*info));
    }
    for (const HidInterfaceInfo& info : present) {
        if (stop && stop->Requested()) break;
        OpenError error;
        auto link = std::make_unique<BootloaderLink>(bus);
        link->Handle() = bus.Open(info, error);
        if (!link->IsOpen()) {
            if (error.kind == OpenErrorKind::kBusy) {
                found.push_back({DeviceName(info), info.path, nullptr, 0, error, info.location});
            } else if (report) {
                report->unopened.push_back({info.path, info.ids, error, info.location});
            }
            continue;
        }
        if (!info.ids) {
            // Where the ids take a handle to read (Windows).
            const auto ids = link->Handle()->GetAttributes();
            if (!ids || !(*ids == kBootloaderIds)) continue;
        }
        const auto release = IdentifyBootloader(*link, identityByte, info.path, report);
        if (!release) continue;
        link->SetPath(info.path);
        found.push_back({DeviceName(info), info.path, std::move(link), *release, std::nullopt, info.location});
    }
    return found;
}

std::vector<FoundDevice> RunningFirmware(HidBus& bus, const HidIdSet& ids, std::vector<FoundDevice>& busy) {
    // As list finds them: where the ids take a handle to read, each is opened.
    DeviceMatch match;
    match.ids = ids;
    match.collectAll = true;
    ScanReport report;
    HidDeviceHandle device;
    ScanForDevice(bus, device, match, &report);
    std::vector<FoundDevice> running;
    for (const auto& seen : report.examined)
        if (seen.matched)
            running.push_back({DeviceName(seen.path, seen.location), seen.path, nullptr, 0, std::nullopt, seen.location});
    for (const auto& unopened : report.unopened)
        if (unopened.error.kind == OpenErrorKind::kBusy && unopened.ids && ids.Contains(*unopened.ids))
            busy.push_back({DeviceName(unopened.path, unopened.location), unopened.path, nullptr, 0, unopened.error,
                            unopened.location});
    return running;
}

void RunJobs(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const std::size_t threads = std::min<std::size_t>(count, std::max(1u, jobs));
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) job(i);
        });
    for (auto& worker : workers) worker.join();
}

}  // namespace updater::cli
