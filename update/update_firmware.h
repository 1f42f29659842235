// The update engine: flashes a firmware package into the open bootloader
// block by block, verifying each block through the checksum the device
// computes. It shows nothing itself: progress and the moment of success go
// to a sink, the result comes back as a value, and the front end chooses
// the texts.
#pragma once

#include <cstdint>
#include <optional>

#include "common/device_error.h"
#include "common/keep_awake.h"
#include "common/stop_signal.h"
#include "device/bootloader_link.h"
#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"
#include "update/update_result.h"

namespace updater {

// Where an update ended. Each failing step has one message (update_messages.h).
enum class UpdateStep {
    kNone,
    kSampleGate,
    kReadRelease,       // the CMD_READ_INFO before flashing could not be written
    kReleaseGate,
    kErase,             // a CMD_ERASE_PAGE write failed
    kData,              // a data report write failed
    kWrite,             // a CMD_WRITE_PAGE write failed
    kChecksumRead,      // the CMD_READ_CHECKSUM write failed, or no reply came
    kChecksum,          // the device's checksum differs from the package's
    kReadReleaseAfter,  // the CMD_READ_INFO after flashing could not be written
    kStopped,
};

struct UpdateOutcome {
    // The step the run ended at; kNone: every step passed.
    UpdateStep failedStep = UpdateStep::kNone;
    // Total of the checksums the device reported (wrapping).
    std::uint32_t checksumTotal = 0;
    // The release the device reported before flashing (the identification's,
    // unless the engine's own read answered).
    std::uint32_t releaseBefore = 0;
    // The release read back after flashing; nothing when it was not read.
    std::optional<std::uint32_t> releaseAfter;
    // Whether any erase went out: from then on the device's image is changed.
    bool flashingStarted = false;
    // Whether every block was written and its checksum verified: the image
    // is whole, whatever happened after (the release query, the finish).
    bool blocksVerified = false;
    bool finishSent = false;
    // Why the failed step failed and where: the device's error with the
    // output report of the run, the block and the data report it came at.
    // Nothing unless the result is kFailed.
    std::optional<DeviceError> failure;
    // The output reports this run would have sent had the update gone
    // through: those before it began, and the engine's own to the finish.
    std::uint32_t reportsPlanned = 0;

    // What the step the run ended at makes of it: kVerified, kFailed,
    // kDowngradeRefused, kSampleRefused or kInterrupted.
    UpdateResult Result() const;
};

// What the engine tells its caller while it runs; called on the engine's thread.
class UpdateSink {
public:
    virtual ~UpdateSink() = default;
    // Before the release gate: the progress runs from 0 to `range`, one step at a time.
    virtual void ProgressStarted(int range) = 0;
    // The first erase is about to go out: from here on, the device's image
    // changes, and a stop should let the update finish.
    virtual void FlashingStarted() {}
    // One block verified, and once more after the release read back.
    virtual void ProgressStep() = 0;
    // Every block verified. Returns when the caller has acknowledged the
    // result (shown and closed, or printed); only then does the finish
    // command go out, as the device then leaves its bootloader.
    virtual void Verified(const UpdateOutcome& outcome) = 0;
};

struct UpdateRequest {
    const FirmwarePackage& package;
    const DeviceProfile& profile;
    // The release the identification read, kept when the engine's own read fails.
    std::uint32_t identifiedRelease = 0;
    bool allowDowngrade = false;
    // Held from the first erase until the finish has gone out or the run has
    // ended otherwise; none: nothing is held.
    KeepAwake* keepAwake = nullptr;
};

// Runs the update on the device open in `link`. A stop of strength "now"
// ends it before its next report; "finish first" is left to the caller.
UpdateOutcome UpdateFirmware(BootloaderLink& link, const UpdateRequest& request, UpdateSink& sink,
                             const StopSignal* stop = nullptr);

}  // namespace updater
