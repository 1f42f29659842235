// What `update` prints on standard output: lines as it goes (text), or one
// JSON object at its end. What goes wrong is said on standard error by the
// command itself, in both modes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/product.h"
#include "device/bootloaders_present.h"
#include "update/update_firmware.h"
#include "update/update_result.h"

namespace updater::cli {

// How an update run ended, for its printer.
struct UpdateReport {
    UpdateResult result = UpdateResult::kFailed;
    // An interruption's own exit status (128 + the signal's number), for
    // kInterrupted; every other result has its one status.
    int interruptionStatus = 0;
    // The release the device reported before; nothing when none was found.
    std::optional<std::uint32_t> releaseBefore = {};
    // The engine's outcome; nothing when the search ended the run.
    std::optional<UpdateOutcome> outcome = {};
    // What went wrong when the device showed no message (no device, ...).
    std::string error = {};
    // This run asked a device running its firmware into its bootloader.
    bool enteredBootloader = false;
    // Several bootloaders of ours and none chosen: each of them.
    std::vector<PresentBootloader> candidates = {};
    // No device found: those of ours present that could not be opened.
    std::vector<ScanReport::Unopened> unopened = {};
    // Busy, or several and none chosen: those another program holds.
    std::vector<ScanReport::Unopened> inUse = {};

    int ExitStatus() const { return RowOf(result).exitStatus.value_or(interruptionStatus); }
};

class UpdatePrinter {
public:
    virtual ~UpdatePrinter() = default;
    // A device running its firmware is about to be asked into its bootloader.
    virtual void Switching() {}
    // The bootloader is found and the update begins.
    virtual void Installing(std::uint32_t deviceRelease) { (void)deviceRelease; }
    virtual void ProgressStarted(int range) { (void)range; }
    virtual void ProgressStep() {}
    // Ends an open progress line before anything else is printed.
    virtual void ProgressEnded() {}
    // Every block verified: printed before the finish command goes out.
    virtual void Verified(const UpdateOutcome& outcome) { (void)outcome; }
    virtual void Finished(const UpdateReport& report) { (void)report; }
};

// `progressBar`: standard output is a terminal, and shows the progress as a
// bar; else it goes to standard error as a plain line at each tenth.
std::unique_ptr<UpdatePrinter> MakeUpdateTextPrinter(const ProgramInfo& program, const FirmwarePackage& package,
                                                     bool progressBar);
std::unique_ptr<UpdatePrinter> MakeUpdateJsonPrinter(const ProgramInfo& program, const FirmwarePackage& package);

// The update's one JSON object, with every field: also what an interruption
// before flashing prints, with what the run had seen.
void PrintUpdateJson(const ProgramInfo& program, const FirmwarePackage& package, const UpdateReport& report);

// The device's own message for an outcome: the success text, or the failed
// step's; empty when there is none.
std::string DeviceMessage(const UpdateOutcome& outcome);

}  // namespace updater::cli
