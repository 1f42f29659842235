// The one search policy of both front ends: find this product's bootloader;
// else switch a device running the product's firmware into it (leaving a
// real one alone when the package may not change it); else report nothing
// found. One call is one pass: the dialog's monitor runs its passes as long
// as it watches, the command line waits with them (wait_for_bootloader.h).
// Among several bootloaders of the product a pass takes the first found,
// unless told to take one by its name or to take none. After a switch it
// takes only the bootloader that appears where the switched device is
// plugged in, where that is known: another that appears meanwhile is not
// the one that was asked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/stop_signal.h"
#include "device/application_mode_switch.h"
#include "device/bootloader_link.h"
#include "device/bootloaders_present.h"
#include "device/device_scan.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"

namespace updater {

enum class SearchResult {
    kBootloader,     // ours is open in the link
    kSwitched,       // a device running its firmware was asked into its bootloader (the request went out)
    kSampleRefused,  // a real device running its firmware was left alone: sample firmware may not change it
    kNothing,        // neither was found (or a stop ended the pass)
    kSeveral,        // several of ours and none chosen: none is open, nothing was switched
    // None of ours free, and what it would take (our bootloader, the device
    // running its firmware, the place it restarts at) is locked by another
    // program: nothing was sent to it.
    kBusy,
};

struct SearchFound {
    SearchResult result = SearchResult::kNothing;
    // The release our bootloader reported (kBootloader only).
    std::optional<std::uint32_t> release;
    // Every bootloader of ours present (kSeveral only).
    std::vector<PresentBootloader> candidates;
    // What another program holds (kBusy; with kSeveral, those of the ids
    // ours have that could not be asked).
    std::vector<ScanReport::Unopened> inUse;
};

// Which of the product's bootloaders a pass takes.
struct BootloaderChoice {
    // Only the one this names (device_name.h): its node path, or where it is
    // plugged in, looked up at each pass. Only by its location may the
    // device be one running its firmware, switched and followed there: it
    // comes back at the same place but at a node not known beforehand.
    // Empty: any.
    std::string name;
    // Without a path: several present end the pass with kSeveral instead of
    // the first found being taken.
    bool refuseSeveral = false;
};

class BootloaderSearch {
public:
    // `applicationMode`: null for a product without that mode.
    BootloaderSearch(BootloaderLink& link, const DeviceProfile& profile, const FirmwarePackage& package,
                     ApplicationModeSwitch* applicationMode);

    // Runs just before a switch's request goes out (its cue first), to tell
    // the user; a stop may still cut it short before the request begins.
    void OnSwitching(std::function<void()> switching) { m_switching = std::move(switching); }
    // By default the first found is taken.
    void Choose(BootloaderChoice choice) { m_choice = std::move(choice); }

    // The whole policy, once.
    SearchFound Pass(StopSignal* stop, ScanReport* report);
    // Its first step alone: our bootloader as chosen, left open in the link
    // (kBootloader), else kSeveral, kBusy or kNothing.
    SearchFound FindChosen(const StopSignal* stop, ScanReport* report);
    // The same, with only the release of the bootloader it took.
    std::optional<std::uint32_t> FindBootloader(const StopSignal* stop, ScanReport* report);
    // Its second step alone: kSwitched, kSampleRefused, kBusy or kNothing.
    SearchResult SwitchApplicationMode(StopSignal* stop, ScanReport* report);
    // A switch claims the place the device restarts at (HidBus::ClaimPlace)
    // before its request, so no other program can take the bootloader that
    // appears there. The claim lasts until our bootloader is open (its own
    // locks hold the place from then on), this is called, or the search ends.
    void ReleasePlace() {
        m_placeClaim.reset();
        m_followed.clear();
    }
    bool HoldsPlace() const { return m_placeClaim != nullptr; }

    ApplicationModeSwitch* ApplicationMode() const { return m_applicationMode; }

private:
    BootloaderLink& m_link;
    const DeviceProfile& m_profile;
    const FirmwarePackage& m_package;
    ApplicationModeSwitch* m_applicationMode;
    std::function<void()> m_switching;
    BootloaderChoice m_choice;
    // Where the device last switched is plugged in, while its bootloader is
    // awaited there; empty when unknown or none is.
    std::string m_followed;
    PlaceClaimHandle m_placeClaim;
    // Why the last switch found the device busy.
    std::vector<ScanReport::Unopened> m_switchInUse;
};

}  // namespace updater
