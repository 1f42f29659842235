// Each step's and result's name where the update is recorded or reported
// to a program (the history, JSON): "checksum-read", "downgrade-refused".
#pragma once

#include "update/update_firmware.h"

namespace updater {

// Null for kNone.
const char* UpdateStepName(UpdateStep step);

// A stop is "interrupted": the update was cut short at the user's request.
const char* UpdateResultName(UpdateResult result);

}  // namespace updater
