// The search policy (update/bootloader_search.h) with the command line's
// waiting: once, or once a second until --wait runs out, woken early when a
// HID device arrives. A device switched out of application mode then has
// kBootloaderAppearSeconds (or the rest of --wait) to appear as the
// bootloader.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "cli/device_session.h"
#include "device/device_scan.h"
#include "update/bootloader_search.h"

namespace updater::cli {

// How long the receiver's bootloader may take to appear after the entry
// request, unless --wait gives longer.
inline constexpr double kBootloaderAppearSeconds = 10;

// kSeveral: several bootloaders of ours and none chosen; the search does not
// guess, and ends at once.
enum class Wait { kFound, kNotFound, kNoBootloaderAfterEntry, kSampleRefused, kSeveral };

struct WaitResult {
    Wait result = Wait::kNotFound;
    std::optional<std::uint32_t> release;  // the bootloader's, when found
    // A device running its firmware was asked into its bootloader: it no
    // longer runs its firmware, whatever comes next.
    bool enteredBootloader = false;
    std::vector<PresentBootloader> candidates;  // kSeveral only
};

struct WaitTellers {
    std::function<void()> waiting;    // once, when the first pass found nothing
    std::function<void()> switching;  // before the switch (its cue, then its request)
    // After it, with whether the request went out (a stop may cut it short
    // before it begins). Called whenever `switching` was.
    std::function<void(bool requestSent)> switched;
};

// `report` holds what the last pass saw. `stop` cuts a switch short before
// its request begins.
WaitResult WaitForBootloader(DeviceSession& session, BootloaderSearch& search, double waitSeconds,
                             const WaitTellers& tell, ScanReport& report, StopSignal* stop);

}  // namespace updater::cli
