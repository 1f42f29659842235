// A record's `detail` from the device's error of a failed step.
#pragma once

#include <string>

#include "common/device_error.h"
#include "history/update_record.h"

namespace updater {

// Which half of the exchange failed, kDirectionWrite or kDirectionRead;
// null when the link never numbered it (report 0), so nothing is known.
const char* ExchangeDirection(const DeviceError& error);

// `step` is the failed step's name ("data"). Every field the error has is
// kept as it is: the system's code and its words apart.
FailureDetail FailureDetailFrom(std::string step, const DeviceError& error);

}  // namespace updater
