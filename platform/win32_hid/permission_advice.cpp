// Windows grants every user access to a game controller's HID interface: an
// interface it refuses is held by the system or another program, which the
// bus reports as busy, not as a permission to be given. Nothing to advise.
#include "device/permission_advice.h"

namespace updater {

std::string SystemPermissionAdvice(const std::vector<ScanReport::Unopened>&) { return {}; }

}  // namespace updater
