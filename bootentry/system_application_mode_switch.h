// The switch from application mode with the host's rumble cue, for the
// programs of a product that has that mode.
#pragma once

#include "bootentry/application_mode_switch.h"

namespace updater {

// MakeApplicationModeSwitch on MakeSystemRumblePort()'s port, which the
// switch keeps for as long as it lives. Links the host's rumble adapter.
SwitchFunction MakeSystemApplicationModeSwitch(Clock& clock, bool mayChangeRealDevices);

}  // namespace updater
