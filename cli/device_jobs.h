// The devices of update --all: each bootloader of the product present,
// opened and asked for its identity in a link of its own (a link keeps the
// report buffers of its device's run), and the jobs that update them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/stop_signal.h"
#include "device/bootloader_link.h"
#include "device/device_scan.h"
#include "device/hid_bus.h"

namespace updater::cli {

struct FoundDevice {
    // What the user knows it by: where it is plugged in, else its node path.
    std::string name = {};
    std::string path = {};
    // Open at the bootloader, which reported `release`; null when it could
    // not be opened (`openError` says why).
    std::unique_ptr<BootloaderLink> link = {};
    std::uint32_t release = 0;
    std::optional<OpenError> openError = {};
    std::string location = {};  // where it is plugged in; empty where unknown
};

// Every bootloader of the product with `identityByte` present, in the bus's
// order, each left open in its own link, but those at `held` (already
// open, never opened twice). Another product's bootloader is asked, closed
// and listed in `report`'s refused; one another program holds comes back
// with its open error and no link; one that cannot be opened for another
// reason is in `report`'s unopened only. A stop ends it with what it has.
std::vector<FoundDevice> OpenEveryBootloader(HidBus& bus, std::uint8_t identityByte,
                                             const std::set<std::string>& held, const StopSignal* stop,
                                             ScanReport* report);

// The devices running the product's firmware (`ids`) present, by name and
// path (no link: nothing is sent to them); those another program holds go
// to `busy`, with their open error.
std::vector<FoundDevice> RunningFirmware(HidBus& bus, const HidIdSet& ids, std::vector<FoundDevice>& busy);

// Runs job(0) ... job(count - 1), at most `jobs` at once, each on a thread
// of its own; returns once every one has ended.
void RunJobs(std::size_t count, unsigned jobs, const std::function<void(std::size_t)>& job);

}  // namespace updater::cli
