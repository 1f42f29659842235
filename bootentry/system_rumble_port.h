// The host's rumble port for the receiver's cue; each platform's adapter
// library defines it (null where there is none).
#pragma once

#include <memory>

#include "bootentry/rumble_port.h"

namespace updater {

std::unique_ptr<RumblePort> MakeSystemRumblePort();

}  // namespace updater
