// Each step's name where the update is recorded or reported
// to a program (the history, JSON): "checksum-read".
#pragma once

#include "update/update_firmware.h"

namespace updater {

// Null for kNone.
const char* UpdateStepName(UpdateStep step);

}  // namespace updater
