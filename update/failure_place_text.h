// Where and why an update failed, in words: the line every front end shows
// under the step's fixed message (the command line on standard error, the
// dialogs in their error box).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/device_error.h"
#include "update/update_firmware.h"

namespace updater {

// "report 300 of 591 (block 14, data report 14): the device was removed
// (No such device (code 19))"; empty unless an exchange with the device failed.
std::string FailurePlaceText(const UpdateOutcome& outcome);

// Why the exchange failed, without its place: "the device's reply did not
// come in time", with the system's reason after it where there is one.
std::string FailureCauseText(const DeviceError& error);

// The system's words with its code, "No such device (code 19)"; only the
// code, or only the words, where that is all there is; nothing when the
// system said nothing (the emulated device's faults).
std::optional<std::string> SystemReasonText(const std::optional<std::string>& words,
                                            const std::optional<std::int64_t>& code);

}  // namespace updater
