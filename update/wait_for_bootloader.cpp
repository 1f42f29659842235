#include "update/wait_for_bootloader.h"

#include <algorithm>

namespace updater {

namespace {

void Forget(ScanReport* report) {
    if (report) *report = {};
}

WaitResult WaitAfterSwitch(Clock& clock, BootloaderSearch& search, std::uint64_t deadline, ScanReport* report) {
    const auto until = std::max(deadline, clock.NowMs() + kBootloaderAppearMs);
    for (;;) {
        clock.SleepFor(kWaitSearchIntervalMs);
        Forget(report);
        SearchFound found = search.FindChosen(nullptr, report);
        if (found.result == SearchResult::kBootloader) return {Wait::kFound, found.release, true, {}, {}};
        if (found.result == SearchResult::kSeveral) {
            search.ReleasePlace();
            return {Wait::kSeveral, std::nullopt, true, std::move(found.candidates), std::move(found.inUse)};
        }
        // The place claim keeps other programs off the bootloader that
        // appears: one in use now was held before the switch, and is not
        // the one asked for.
        if (clock.NowMs() >= until) {
            search.ReleasePlace();
            return {Wait::kNoBootloaderAfterEntry, std::nullopt, true, {}, {}};
        }
    }
}

}  // namespace

WaitResult WaitForBootloader(BootloaderSearch& search, Clock& clock, const BootloaderWait& wait, ScanReport* report,
                             StopSignal* stop) {
    const WaitTellers& tell = wait.tell;
    const auto deadline = clock.NowMs() + wait.waitMs;
    bool switching = false;
    search.OnSwitching([&] {
        switching = true;
        if (tell.switching) tell.switching();
    });
    // The search outlives this wait; its teller must not outlive `switching`.
    struct ForgetTeller {
        BootloaderSearch& search;
        ~ForgetTeller() { search.OnSwitching(nullptr); }
    } forget{search};
    WakeEvent arrived;  // a HID device came or went
    std::unique_ptr<HotplugSource> hotplug;
    for (bool told = false;; told = true) {
        Forget(report);
        SearchFound found = search.Pass(stop, report);
        if (switching && tell.switched) tell.switched(found.result == SearchResult::kSwitched);
        switching = false;
        switch (found.result) {
        case SearchResult::kBootloader: return {Wait::kFound, found.release, false, {}, {}};
        case SearchResult::kSampleRefused: return {Wait::kSampleRefused, std::nullopt, false, {}, {}};
        case SearchResult::kSwitched: return WaitAfterSwitch(clock, search, deadline, report);
        case SearchResult::kSeveral:
            return {Wait::kSeveral, std::nullopt, false, std::move(found.candidates), std::move(found.inUse)};
        case SearchResult::kNothing:
        case SearchResult::kBusy: break;  // waited for: the other program may end
        }
        if (clock.NowMs() >= deadline) {
            if (found.result == SearchResult::kBusy)
                return {Wait::kBusy, std::nullopt, false, {}, std::move(found.inUse)};
            return {Wait::kNotFound, std::nullopt, false, {}, {}};
        }
        if (!told) {
            if (found.result == SearchResult::kBusy && tell.inUse)
                tell.inUse(found.inUse);
            else if (tell.waiting)
                tell.waiting();
            // A device that arrives is searched for at once, not at the next second.
            if (wait.makeHotplug) hotplug = wait.makeHotplug();
            if (hotplug) hotplug->Start([&arrived] { arrived.Set(); });
        }
        const auto left = deadline - std::min(deadline, clock.NowMs());
        clock.SleepUntilWoken(static_cast<std::uint32_t>(std::min<std::uint64_t>(kWaitSearchIntervalMs, left)),
                              arrived);
        arrived.Reset();
    }
}

}  // namespace updater
