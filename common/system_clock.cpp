/*
 * Backs the clock interface with the host's steady clock, an ordinary interruptible sleep and the
 * spinning delay.
 */
#include "common/system_clock.h"

#include <chrono>

#include "common/spin_delay.h"
#include "common/stop_signal.h"

namespace updater {

std::uint64_t SystemClock::NowMs() {
    using namespace std::chrono;
    // The epoch is arbitrary, so only differences between two readings mean anything.
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool SystemClock::SleepFor(std::uint32_t ms, StopSignal* stop) {
    return SleepUnlessStopped(std::chrono::milliseconds(ms), stop);
}

bool SystemClock::PreciseSleepFor(std::uint32_t ms, StopSignal* stop) {
    return SpinDelay(ms, stop);
}

}  // namespace updater
