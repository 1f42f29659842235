#include "platform/win32_clock/win32_clock.h"

#include <windows.h>
#include <mmsystem.h>

#include <chrono>

#include "common/stop_signal.h"

namespace updater::win32 {

namespace {

// What a sleep at 1 ms timer resolution may overshoot by; the wait spins
// this much at its end.
constexpr std::uint32_t kSpinTailMs = 3;

}  // namespace

Win32Clock::Win32Clock() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    m_countsPerSecond = frequency.QuadPart;
}

std::uint64_t Win32Clock::NowMs() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto counts = static_cast<std::uint64_t>(now.QuadPart);
    const auto perSecond = static_cast<std::uint64_t>(m_countsPerSecond);
    return counts / perSecond * 1000 + counts % perSecond * 1000 / perSecond;
}

bool Win32Clock::SleepFor(std::uint32_t ms, StopSignal* stop) {
    return SleepUnlessStopped(std::chrono::milliseconds(ms), stop);
}

bool Win32Clock::PreciseSleepFor(std::uint32_t ms, StopSignal* stop) {
    if (stop && stop->Requested()) return false;
    // timeGetTime counts whole milliseconds only at the raised resolution.
    timeBeginPeriod(1);
    const DWORD start = timeGetTime();
    bool completed = ms <= kSpinTailMs || SleepUnlessStopped(std::chrono::milliseconds(ms - kSpinTailMs), stop);
    // Until the count has moved on by more than `ms`: the call may come late
    // in a millisecond, and the wait must not be shorter than asked.
    // Unsigned, so right across the count's wrap.
    while (completed && timeGetTime() - start <= ms) {
        if (stop && stop->Requested()) completed = false;
        YieldProcessor();
    }
    timeEndPeriod(1);
    return completed;
}

void Win32Clock::RaiseTimerResolution() { timeBeginPeriod(1); }
void Win32Clock::RestoreTimerResolution() { timeEndPeriod(1); }

}  // namespace updater::win32
