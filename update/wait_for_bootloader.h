// The search policy (bootloader_search.h) with a bounded wait around it:
// one pass, or one a second until the wait runs out, woken early when a HID
// device arrives. A device switched out of application mode then has
// kBootloaderAppearMs (or the rest of the wait) to appear as the bootloader.
// The command line's --wait and the recovery walk's runs wait so; the
// dialog's monitor does not end its search at all, and runs its own passes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/stop_signal.h"
#include "device/device_scan.h"
#include "device/hotplug_source.h"
#include "update/bootloader_search.h"

namespace updater {

// How long the receiver's bootloader may take to appear after the entry
// request, unless the wait gives longer.
inline constexpr std::uint32_t kBootloaderAppearMs = 10'000;
// How often the wait looks when nothing wakes it.
inline constexpr std::uint32_t kWaitSearchIntervalMs = 1'000;

// kSeveral: several bootloaders of ours and none chosen; the search does not
// guess, and ends at once. kBusy: to the end of the wait, what it would take
// was locked by another program (a wait goes on until it is free).
enum class Wait { kFound, kNotFound, kNoBootloaderAfterEntry, kSampleRefused, kSeveral, kBusy };

struct WaitResult {
    Wait result = Wait::kNotFound;
    std::optional<std::uint32_t> release;  // the bootloader's, when found
    // A device running its firmware was asked into its bootloader: it no
    // longer runs its firmware, whatever comes next.
    bool enteredBootloader = false;
    std::vector<PresentBootloader> candidates;  // kSeveral only
    // What another program held at the last pass (kBusy; with kSeveral, the
    // bootloaders that could not be asked).
    std::vector<ScanReport::Unopened> inUse;
};

struct WaitTellers {
    std::function<void()> waiting;    // once, when the first pass found nothing
    std::function<void()> switching;  // before the switch (its cue, then its request)
    // After it, with whether the request went out (a stop may cut it short
    // before it begins). Called whenever `switching` was.
    std::function<void(bool requestSent)> switched;
    // Once, instead of `waiting`, when the first pass found what it would
    // take in use by another program: the wait is for it to be free.
    std::function<void(const std::vector<ScanReport::Unopened>& inUse)> inUse = {};
};

struct BootloaderWait {
    // How long passes go on while nothing is found; 0 is one pass.
    std::uint64_t waitMs = 0;
    // Made once the first pass found nothing: what wakes the wait when a HID
    // device comes or goes. Null (or making null): the passes a second apart
    // find it.
    std::function<std::unique_ptr<HotplugSource>()> makeHotplug;
    WaitTellers tell;
};

// All time is `clock`'s. `report` (if given) holds what the last pass saw.
// `stop` cuts a switch short before its request begins.
WaitResult WaitForBootloader(BootloaderSearch& search, Clock& clock, const BootloaderWait& wait, ScanReport* report,
                             StopSignal* stop);

}  // namespace updater
