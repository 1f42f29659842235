// Where and why an update failed, as the command line tells it: the second
// line under the device's message, the JSON's `detail` and the history's.
#pragma once

#include <optional>
#include <string>

#include "history/update_record.h"
#include "update/update_firmware.h"

namespace updater::cli {

// The step's name in JSON and records ("checksum-read"); nothing for none.
std::optional<std::string> StepName(UpdateStep step);

// The failure of a failed update as records keep it; nothing unless an
// exchange with the device failed.
std::optional<FailureDetail> FailureDetailOf(const UpdateOutcome& outcome);

// "report 300 of 591 (block 14, data report 14): the device was removed";
// empty unless an exchange with the device failed.
std::string FailurePlaceText(const UpdateOutcome& outcome);

}  // namespace updater::cli
