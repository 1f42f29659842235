// The history record of one update attempt in the dialog.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"
#include "history/history_file.h"
#include "history/update_record.h"
#include "update/update_firmware.h"

namespace updater {

// Where the dialog records its update attempts, and as which program.
struct DialogHistory {
    JsonLinesHistoryFile* store = nullptr;  // without one, nothing is recorded
    std::string program;            // as the record names it: "gamepad_updater"
    std::string version;
};

// What the record tells beside the outcome: the device, when the attempt
// began, how long until its outcome was known, and whether a close came
// before then.
struct AttemptContext {
    std::string devicePath;
    bool emulated = false;  // the built-in emulated device
    std::chrono::system_clock::time_point started;
    std::uint64_t durationMs = 0;
    bool closeCame = false;
};

UpdateRecord AttemptRecord(const DialogHistory& history, const DeviceProfile& profile, const FirmwarePackage& package,
                           const UpdateOutcome& outcome, const AttemptContext& attempt);

}  // namespace updater
