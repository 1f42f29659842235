/*
 * Picks one slot, drives its motors in opposite directions, then repeats the zero command,
 * learning of a stop from the result of each wait.
 */
#include "bootentry/rumble_cue.h"

#include "bootentry/rumble_port.h"
#include "common/clock.h"
#include "common/stop_signal.h"

namespace updater {

int PlayRumbleCue(RumblePort* port, Clock& clock, StopSignal* stop) {
    if (port == nullptr) return -1;
    if (stop && stop->Requested()) return -1;
    int slot = -1;
    for (int s = 0; s < kRumbleSlotCount; ++s) {
        if (port->IsConnected(s)) {
            slot = s;  // no other slot is touched
            break;
        }
    }
    if (slot < 0) return -1;

    for (std::uint32_t j = 1; j <= kCueSteps; ++j) {
        const auto left = static_cast<std::uint16_t>(j * kCueMotorStep);
        // Step 1 sends left 256 and right 65279, step 100 sends 25600 and 39935: both stay within
        // 16 bits, so the casts lose nothing.
        const auto right = static_cast<std::uint16_t>(65535u - j * kCueMotorStep);
        port->SetMotors(slot, left, right);
        if (!clock.PreciseSleepFor(kCueIntervalMs, stop)) {
            port->SetMotors(slot, 0, 0);  // cut short: never leave it rumbling
            return slot;
        }
    }
    for (int k = 0; k < kCueStopRepeats; ++k) {
        port->SetMotors(slot, 0, 0);
        if (!clock.PreciseSleepFor(kCueIntervalMs, stop)) break;  // motors are already 0
    }
    return slot;
}

}  // namespace updater
