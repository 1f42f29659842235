// The history record of one update attempt, from how it ended: the one way
// every program (the dialogs, the command line) turns its run into a record.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "history/update_record.h"
#include "update/update_firmware.h"

namespace updater {

// What the record tells beside how the attempt ended.
struct AttemptContext {
    std::string program = {};  // as the record names it: "gamepad_updater"
    std::string version = {};
    std::string product = {};  // "receiver"
    std::uint32_t releasePackaged = 0;
    std::string devicePath = {};  // empty where the program does not know it
    std::string deviceLocation = {};  // where it is plugged in; empty where not known
    bool emulated = false;   // the built-in emulated device
    std::chrono::system_clock::time_point started = {};
    // Until the outcome was known, not until the user had read it.
    std::chrono::milliseconds took{0};
    // An interruption came before then (a signal; for a dialog, a close),
    // whether or not it cut the run short.
    bool interrupted = false;
};

// An attempt the engine ended.
UpdateRecord AttemptRecord(const AttemptContext& attempt, const UpdateOutcome& outcome);

// An attempt that ended before the engine ran (an interruption once the
// bootloader had answered, the receiver's bootloader that never appeared),
// with the release the bootloader reported if it did. Nothing for a result
// that leaves no record.
std::optional<UpdateRecord> AttemptRecord(const AttemptContext& attempt, UpdateResult result,
                                          std::optional<std::uint32_t> releaseBefore);

// Where and why the outcome failed; nothing unless an exchange with the
// device failed.
std::optional<FailureDetail> FailureDetailOf(const UpdateOutcome& outcome);

}  // namespace updater
