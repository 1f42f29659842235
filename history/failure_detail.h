// A record's `detail` from the device's error of a failed step.
#pragma once

#include <optional>
#include <string>

#include "common/device_error.h"
#include "history/update_record.h"

namespace updater {

// The system's own words with its code, "No such device (code 19)"; only
// the code, or only the words, where that is all there is; nothing when
// the system said nothing (the emulated device's faults).
std::optional<std::string> SystemErrorText(const DeviceError& error);

// `step` is the failed step's name ("data").
FailureDetail FailureDetailFrom(std::string step, const DeviceError& error);

}  // namespace updater
