#pragma once

#include "common/clock.h"

namespace updater {

// The real monotonic clock of the host.
class SystemClock final : public Clock {
public:
    std::uint64_t NowMs() override;
    bool SleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override;
    bool PreciseSleepFor(std::uint32_t ms, StopSignal* stop = nullptr) override;  // SpinDelay
};

}  // namespace updater
