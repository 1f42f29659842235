// Where and why an update failed, as the command line tells it: the second
// line under the device's message.
#pragma once

#include <string>

#include "update/update_firmware.h"

namespace updater::cli {

// "report 300 of 591 (block 14, data report 14): the device was removed";
// empty unless an exchange with the device failed.
std::string FailurePlaceText(const UpdateOutcome& outcome);

}  // namespace updater::cli
