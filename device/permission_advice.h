// What to tell a user about interfaces of ours that are present but may not
// be opened. Only the platform knows how access is granted there, so each
// platform's HID adapter library defines the host's advice.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/device_scan.h"

namespace updater {

// The advice for `notAllowed` (ScanReport::NotAllowed()); empty when there
// is nothing to advise.
using PermissionAdvice = std::function<std::string(const std::vector<ScanReport::Unopened>& notAllowed)>;

std::string SystemPermissionAdvice(const std::vector<ScanReport::Unopened>& notAllowed);

}  // namespace updater
