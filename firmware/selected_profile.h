// The profile a per-profile library is compiled for; the build sets
// UPDATER_PROFILE to ReceiverProfile or GamepadProfile.
#pragma once

#include "firmware/device_profile.h"

#ifndef UPDATER_PROFILE
#error "UPDATER_PROFILE must name the device profile this library is built for"
#endif

namespace updater {
using SelectedProfile = UPDATER_PROFILE;
}  // namespace updater
