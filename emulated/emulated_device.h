// The emulated device: plays the bootloader's side of the protocol over an
// emulated flash, records every exchange as a wire trace, and injects the
// faults tests ask for. Tests, the demo, the command line's --emulate and
// the benchmarks all use it. It can also start as the receiver running its
// normal firmware (application mode), which the entry request
// restarts into the bootloader.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "device/hid_bus.h"
#include "device/wire_trace.h"
#include "emulated/emulated_flash.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"

namespace updater {

// A pause of the device before it takes one output report.
struct StallFault {
    std::uint32_t beforeOutputReport = 0;
    std::uint32_t ms = 0;
    auto operator<=>(const StallFault&) const = default;
};

// Every fault listed applies. Counts are 1-based and run over the device's
// whole life; blocks are numbered from 0, as in the erase command.
struct EmulatedFaults {
    std::set<std::uint32_t> failWriteAt;         // that output report's write fails
    std::set<std::uint32_t> failReadAt;          // that read fails at once
    std::set<std::uint32_t> silentReadAt;        // that read is never answered
    std::set<std::uint32_t> unplugBeforeWrite;   // removed before that output report
    std::set<std::uint32_t> wrongChecksumBlock;  // that block's checksum is reported wrong
    // The first N entry requests do nothing (the largest N given); each N
    // given has fired once a request was ignored, as it changed the run then.
    std::set<std::uint32_t> ignoredEntryRequests;
    // The pauses add up; the device's clock runs on meanwhile, and a write
    // gives up after its time limit (the report is then not taken).
    std::set<StallFault> stalls;

    bool Empty() const {
        return failWriteAt.empty() && failReadAt.empty() && silentReadAt.empty() && unplugBeforeWrite.empty() &&
               wrongChecksumBlock.empty() && ignoredEntryRequests.empty() && stalls.empty();
    }
    bool operator==(const EmulatedFaults&) const = default;
};

// An image the device can tell in its flash, and the release it stands for.
// A real release's checksum table comes from the real device's own sum, which
// the emulation does not know: where a page holds this image's block, the
// device answers the table's value. Without a table, or for any other
// content, it answers its own sum (EmulatedBlockChecksum).
struct KnownImage {
    std::vector<std::uint8_t> image;
    std::uint32_t release = 0;
    std::vector<std::uint32_t> blockChecksums;  // one per 512-byte block, or none
};

// The receiver's by default, as the application mode below is.
struct EmulatedDeviceConfig {
    std::uint8_t identityByte = kReceiverProfile.identityByte;
    std::uint8_t identityHighByte = 0;  // byte 5 of the identity reply; nonzero is a fault
    std::size_t blockCount = kReceiverProfile.blockCount;  // flash pages from 0x1800 on
    std::vector<std::uint8_t> initialImage;  // what the flash holds at start
    // A real image names its release nowhere the device could read it, so the
    // device is told: `initialRelease` until its flash is first erased or
    // written, then the release of the known image its flash holds, else 0.
    std::uint32_t initialRelease = 0;
    std::vector<KnownImage> knownImages;
    EmulatedFaults faults;
    bool leavesOnFinish = true;  // CMD_FINISH restarts it out of the bootloader (it disappears)

    // Application mode: the device starts running its normal firmware under
    // `applicationIds` and answers no bootloader command. The entry request
    // (EntryStringIndex with the five EntryLengths in order, nothing between)
    // makes it leave; it comes back as the bootloader (0079:1836, identity
    // `identityByte`) once its clock has advanced `bootloaderReturnMs` past the
    // fifth request. Row 0 of AppModeIds by default: the receiver's own
    // vendor, an id no other product of the table shares, and the row a
    // real receiver is matched at.
    bool startsInApplicationMode = false;
    HidIds applicationIds{0x2F24, 0x0052};
    std::uint32_t bootloaderReturnMs = 300;

    // A device restored from a saved state (emulated_state.h) may start
    // absent (running firmware the updater cannot see) or having received
    // the finish command; a fresh one starts present, not finished.
    bool startsPresent = true;
    bool startsFinished = false;
};

// What of the device outlives a run: emulated_state.h keeps it in a file.
struct EmulatedState {
    std::vector<std::uint8_t> flash;  // every page, from 0x1800 on
    std::uint32_t release = 0;        // the release it reports
    bool applicationMode = false;     // running its normal firmware
    // Its last update ended with the finish command: it starts its firmware.
    // An entry request back into the bootloader clears it.
    bool finished = false;
    bool operator==(const EmulatedState&) const = default;
};

class EmulatedDevice {
public:
    EmulatedDevice(Clock& clock, EmulatedDeviceConfig config);

    // Device side of an open handle. `connection` names the attachment the
    // handle was opened on: a handle from before a removal stays dead.
    // A write that a stall holds back longer than `timeoutMs` fails after
    // that time; the device stays stalled for the rest of its pause.
    // Failures come in the kinds a real adapter reports: a handle from
    // before a removal is "removed", a stall past the limit or a read that
    // is never answered "timed out", an injected failure an I/O error.
    DeviceStatus Write(std::uint64_t connection, const HidReport& report, std::uint32_t timeoutMs);
    DeviceStatus Read(std::uint64_t connection, HidReport& report, std::uint32_t timeoutMs);
    // A reply already waiting, without a wait; not counted as a read.
    bool TakeWaitingReply(std::uint64_t connection, HidReport& report);
    bool StringRequest(std::uint64_t connection, std::uint32_t index, std::span<std::uint8_t> buffer);

    // Present(), Connection(), Ids() and AttributesFor() first let the
    // device's time run on: a restart into the bootloader whose time has come
    // completes when the device is looked at, so fake clocks need no thread.
    bool Present() const;
    std::uint64_t Connection() const;
    HidIds Ids() const;  // the application ids while it runs its normal firmware
    // The ids read through a handle of `connection`; none once it is dead.
    std::optional<HidIds> AttributesFor(std::uint64_t connection) const;
    // The ids of the present device, or none while it is absent.
    std::optional<HidIds> PresentIds() const;
    bool InApplicationMode() const;
    void Unplug();
    void Plug();
    // Called, with the device's lock held, whenever it arrives or leaves (by
    // Plug and Unplug, or by a restart); it must not call back into the
    // device. Null: nobody is told.
    void SetPresenceObserver(std::function<void()> observer);
    // Called, with the device's lock held, each time what outlives a run
    // changes as a real device's would on its own (an erase, a page written,
    // the finish, the restart into the bootloader), so a keeper of the state
    // can save it then and a run killed at any report leaves what a real
    // device would hold. It must not call back into the device.
    void SetStateObserver(std::function<void(const EmulatedState&)> observer);
    // Calls the state observer now, with the state as it is.
    void TellState() const;

    // The release it reports (see EmulatedDeviceConfig::initialRelease).
    std::uint32_t Release() const;
    std::vector<std::uint8_t> FlashImage() const;
    bool Finished() const;
    // Finish commands taken over its whole life, replugs and restarts too.
    std::uint32_t FinishCommands() const;
    EmulatedState State() const;
    // The faults of the configuration that have not fired so far.
    EmulatedFaults UnfiredFaults() const;
    std::uint32_t OutputReports() const;
    std::uint32_t Reads() const;
    std::uint32_t OpenCount() const;
    std::uint32_t LiveHandles() const;
    void HandleOpened();
    void HandleClosed();

    WireTrace& Trace() { return m_trace; }

private:
    void HandleOutputReport(const HidReport& report);
    void HandleCommand(const HidReport& report);
    // Whether `count` is in `points`; a hit there has fired.
    bool FiresLocked(const std::set<std::uint32_t>& points, std::set<std::uint32_t>& unfired, std::uint32_t count);
    void QueueReply(const HidReport& command, std::span<const std::uint8_t> payload);
    std::uint32_t ReleaseLocked() const;
    EmulatedState StateLocked() const;
    void StateChangedLocked() const;
    bool ConnectedLocked(std::uint64_t connection) const;
    void UnplugLocked(const char* why);
    void PlugLocked(const char* why) const;
    void SettleLocked() const;
    HidIds IdsLocked() const;
    std::uint32_t PageChecksumLocked(std::uint32_t address) const;
    void ApplicationStringRequestLocked(std::uint32_t index, std::span<std::uint8_t> buffer);

    Clock& m_clock;
    const EmulatedDeviceConfig m_config;
    std::uint32_t m_entryRequestsSeen = 0;
    EmulatedFaults m_unfired;
    mutable std::mutex m_mutex;
    EmulatedFlash m_flash;
    // Mutable with the attachment state below: looking at the device may
    // complete its restart (SettleLocked), which the trace records.
    mutable WireTrace m_trace;

    mutable bool m_present = true;
    std::function<void()> m_presenceObserver;
    std::function<void(const EmulatedState&)> m_stateObserver;
    mutable std::uint64_t m_connection = 1;
    bool m_applicationMode = false;
    // The last string requests (index, length), at most five, oldest first.
    std::deque<std::pair<std::uint32_t, std::size_t>> m_recentStrings;
    // Until when a stall holds output reports back; none while it takes them.
    std::optional<std::uint64_t> m_stalledUntilMs;
    // When a restart into the bootloader completes; none when none is due.
    mutable std::optional<std::uint64_t> m_returnAtMs;
    bool m_finished = false;
    std::uint32_t m_finishCommands = 0;
    bool m_flashChanged = false;  // erased or written since the start
    std::uint32_t m_outputReports = 0;
    std::uint32_t m_reads = 0;
    std::uint32_t m_opens = 0;
    std::uint32_t m_liveHandles = 0;
    std::deque<HidReport> m_replies;

    // Page load state: an erase arms 16 data reports into a 1024-byte
    // buffer; the write programs its first 512 bytes at the erased page.
    std::optional<std::uint32_t> m_erasedAddress;
    std::vector<std::uint8_t> m_loadBuffer;
    std::size_t m_dataReportsExpected = 0;
    std::size_t m_dataReportsLoaded = 0;
};

// The device holds an earlier image as release `release` (the package's image
// with every byte inverted, so that a block the update skipped shows), and
// knows the package's image with its release and checksum table: a clean
// update leaves it reporting that release, whatever the release files hold.
void HoldPackageImage(EmulatedDeviceConfig& config, const FirmwarePackage& package, std::uint32_t release);

}  // namespace updater
