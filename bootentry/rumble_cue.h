// The rumble cue: the left motor rises and the right one falls
// in 100 steps of 256, 12 ms apart, then both are set to 0 ten times, 12 ms
// apart. Only the first connected slot of 0 to 3 gets it.
#pragma once

#include <cstdint>

namespace updater {

class Clock;
class RumblePort;
class StopSignal;

inline constexpr int kCueSteps = 100;
inline constexpr std::uint32_t kCueMotorStep = 256;
inline constexpr int kCueStopRepeats = 10;
inline constexpr std::uint32_t kCueIntervalMs = 12;

// Plays the cue on the first connected slot with precise waits on `clock`.
// Returns that slot, or -1 when there is no port or no connected
// controller (then nothing is sent and no time passes). A stop requested
// before or during the cue cuts it short, but a cue that has started always
// ends with both motors set to 0.
int PlayRumbleCue(RumblePort* port, Clock& clock, StopSignal* stop = nullptr);

}  // namespace updater
