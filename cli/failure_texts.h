// Where and why an update failed, as the command line records it: the JSON's
// `detail` and the history's.
#pragma once

#include <optional>

#include "history/update_record.h"
#include "update/update_firmware.h"

namespace updater::cli {

// The failure of a failed update as records keep it; nothing unless an
// exchange with the device failed.
std::optional<FailureDetail> FailureDetailOf(const UpdateOutcome& outcome);

}  // namespace updater::cli
