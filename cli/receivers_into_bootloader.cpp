#include "cli/receivers_into_bootloader.h"

#include <iostream>

#include "cli/device_session.h"
#include "cli/interruptions.h"
#include "cli/search_texts.h"
#include "device/device_name.h"
#include "update/bootloader_search.h"
#include "update/wait_for_bootloader.h"

namespace updater::cli {

namespace {

// How often the bootloaders of receivers asked into them are looked for.
constexpr std::uint32_t kAppearPollMs = 100;

// A receiver asked into its bootloader: the search that switched it holds
// its place and follows it there, in a link of its own, as a single update's.
struct SwitchedReceiver {
    std::string name;  // where it is plugged in, else its node path
    std::string path;  // running its firmware
    std::string location;
    std::unique_ptr<BootloaderLink> link;
    std::unique_ptr<BootloaderSearch> search;
};

}  // namespace

void SwitchEveryReceiver(CommandRun& run, HidBus& bus, KeepAwake& keepAwake, std::unique_ptr<AwakeHold>& switchHold,
                         std::vector<DeviceRun>& devices, ScanReport& report, bool& sampleRefused) {
    DeviceSession& session = run.session;
    ApplicationModeSwitch* applicationMode = session.ApplicationMode();
    if (!applicationMode) return;
    std::vector<FoundDevice> busy;
    const std::vector<FoundDevice> running =
        RunningFirmware(bus, applicationMode->ApplicationModeIds(), busy);
    // One another program holds is not asked: it is busy, as a single update tells it.
    for (FoundDevice& found : busy) devices.push_back({.found = std::move(found)});

    std::vector<SwitchedReceiver> switched;
    for (const FoundDevice& receiver : running) {
        if (run.stop.Requested()) break;
        SwitchedReceiver one{receiver.name, receiver.path, receiver.location, std::make_unique<BootloaderLink>(bus),
                             nullptr};
        one.search = std::make_unique<BootloaderSearch>(*one.link, run.product.profile, run.product.package,
                                                        applicationMode);
        // By its place, so that one which stays in its firmware is not taken
        // for the next; where the place is not known, the first found.
        if (IsLocationName(receiver.name)) one.search->Choose({receiver.name, false});
        bool switching = false;
        one.search->OnSwitching([&] {
            switching = true;
            run.interruptions.SwitchStarting();
            if (!switchHold) switchHold = keepAwake.Hold();
            if (!run.options.json)
                std::cout << "Found the " << run.program.product << " at " << receiver.name
                          << " running its firmware; asking it to restart into its bootloader." << std::endl;
        });
        const SearchResult result = one.search->SwitchApplicationMode(&run.stop, &report);
        if (switching) run.interruptions.SwitchEnded(result == SearchResult::kSwitched);
        one.search->OnSwitching(nullptr);
        if (result == SearchResult::kSampleRefused) sampleRefused = true;
        // Taken by another program since it was seen (or its place is).
        if (result == SearchResult::kBusy)
            devices.push_back({.found = {receiver.name, receiver.path, nullptr, 0, OpenError(OpenErrorKind::kBusy),
                                         receiver.location}});
        if (result == SearchResult::kSwitched) switched.push_back(std::move(one));
    }
    if (switched.empty()) return;

    // Each comes back at its place: looked for there until it has, or the
    // time a bootloader may take to appear has passed.
    Clock& clock = session.WaitClock();
    const std::uint64_t deadline = clock.NowMs() + kBootloaderAppearMs;
    std::size_t appeared = 0;
    for (;;) {
        for (SwitchedReceiver& receiver : switched) {
            if (!receiver.search || run.stop.Requested()) continue;
            const auto release = receiver.search->FindBootloader(&run.stop, &report);
            if (!release) continue;
            ++appeared;
            receiver.search.reset();
            const std::string path = receiver.link->Path();
            devices.push_back(
                {.found = {receiver.name, path, std::move(receiver.link), *release, std::nullopt, receiver.location},
                 .enteredBootloader = true});
        }
        if (appeared == switched.size() || run.stop.Requested() || clock.NowMs() >= deadline) break;
        clock.SleepFor(kAppearPollMs, &run.stop);
    }
    // Those that did not come back: each its own result and record, as a
    // single update's.
    for (const SwitchedReceiver& receiver : switched) {
        if (!receiver.search) continue;
        DeviceRun missing{.found = {.name = receiver.name, .path = receiver.path, .location = receiver.location},
                          .enteredBootloader = true};
        missing.report = {.result = UpdateResult::kNoBootloaderAfterEntry,
                          .error = NoBootloaderAfterEntryText(run.program),
                          .enteredBootloader = true};
        devices.push_back(std::move(missing));
    }
}

}  // namespace updater::cli
