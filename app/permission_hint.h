#pragma once

#include <string>

#include "device/device_scan.h"

namespace updater {

// What to tell a user whose device exists but may not be opened; empty when
// no interface was refused for lack of permission.
std::string PermissionHint(const ScanReport& report);

}  // namespace updater
