// SpinDelay and the precise waits of the Clock port. Only lower bounds are
// asserted in real time (a wait must never end early); accuracy and CPU
// cost are measured by bench/spin_delay_bench, not here.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/spin_delay.h"
#include "common/stop_signal.h"
#include "common/system_clock.h"
#include "tests/support/fake_clock.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST(SpinDelay, NeverEndsBeforeTheDeadline) {
    for (std::uint32_t ms : {0u, 1u, 2u, 5u, 12u}) {
        auto start = SteadyClock::now();
        EXPECT_TRUE(SpinDelay(ms));
        EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(ms)) << ms;
    }
}

TEST(SpinDelay, NeverEndsEarlyWhenTheMarginExceedsTheWait) {
    SleepMarginEstimate margin;
    margin.Observe(1s);  // margin capped at kMaxMargin: all spin
    auto start = SteadyClock::now();
    StopSignal stop;
    EXPECT_TRUE(SpinDelay(3, &stop, margin));
    EXPECT_GE(SteadyClock::now() - start, 3ms);
}

TEST(SpinDelay, WithAStopSignalStillWaitsTheFullTime) {
    StopSignal stop;
    auto start = SteadyClock::now();
    EXPECT_TRUE(SpinDelay(7, &stop));
    EXPECT_GE(SteadyClock::now() - start, 7ms);
}

TEST(SpinDelay, AStopRequestedBeforehandEndsItAtOnce) {
    StopSignal stop;
    stop.Request();
    EXPECT_FALSE(SpinDelay(0, &stop));
    EXPECT_FALSE(SpinDelay(60'000, &stop));  // returns at once, or the test times out
}

TEST(SpinDelay, AStopFromAnotherThreadEndsALongWait) {
    StopSignal stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.Request();
    });
    EXPECT_FALSE(SpinDelay(60'000, &stop));
    stopper.join();
}

using Estimate = SleepMarginEstimate;

void ObserveTimes(Estimate& estimate, std::size_t times, Estimate::Duration lateness) {
    for (std::size_t i = 0; i < times; ++i) estimate.Observe(lateness);
}

TEST(SleepMarginEstimate, StartsCautiousAndLearnsTheHostsLateness) {
    Estimate estimate;
    EXPECT_EQ(estimate.Lateness(), Estimate::kInitialLateness);
    EXPECT_EQ(estimate.Margin(), Estimate::kInitialLateness + Estimate::kReserve);
    ObserveTimes(estimate, Estimate::kWindow - 3, 50us);
    EXPECT_EQ(estimate.Lateness(), Estimate::kInitialLateness);  // still three cautious ones
    estimate.Observe(50us);
    EXPECT_EQ(estimate.Lateness(), 50us);
    EXPECT_EQ(estimate.Margin(), 250us);
}

TEST(SleepMarginEstimate, TheOddVeryLateWakeDoesNotRaiseTheMargin) {
    Estimate estimate;
    ObserveTimes(estimate, Estimate::kWindow, 50us);
    estimate.Observe(18ms);  // the scheduler was busy
    ObserveTimes(estimate, 5, 60us);
    estimate.Observe(12ms);
    EXPECT_EQ(estimate.Lateness(), 60us);
    estimate.Observe(9ms);  // a third in the window: the sleeps are late now
    EXPECT_EQ(estimate.Lateness(), 9ms);
    ObserveTimes(estimate, Estimate::kWindow, 70us);  // and the window forgets
    EXPECT_EQ(estimate.Lateness(), 70us);
}

TEST(SleepMarginEstimate, LearnsACoarseTimerWithinThreeWaitsAndCapsTheSpin) {
    Estimate estimate;
    ObserveTimes(estimate, Estimate::kWindow, 50us);
    ObserveTimes(estimate, 3, 15600us);  // a 64 Hz tick
    EXPECT_EQ(estimate.Margin(), 15800us);
    ObserveTimes(estimate, 3, 1s);
    EXPECT_EQ(estimate.Margin(), Estimate::kMaxMargin);
    ObserveTimes(estimate, Estimate::kWindow, -3ms);  // an early wake counts as punctual
    EXPECT_EQ(estimate.Lateness(), 0ns);
}

TEST(SystemClock, PreciseSleepLastsAtLeastItsTimeAndEndsOnStop) {
    SystemClock clock;
    auto start = SteadyClock::now();
    EXPECT_TRUE(clock.PreciseSleepFor(10));
    EXPECT_GE(SteadyClock::now() - start, 10ms);
    StopSignal stop;
    stop.Request();
    EXPECT_FALSE(clock.PreciseSleepFor(60'000, &stop));
}

// The plain sleep both system clocks use.
TEST(SleepUnlessStopped, LastsItsTimeUnlessAStopEndsIt) {
    StopSignal stop;
    for (StopSignal* given : {static_cast<StopSignal*>(nullptr), &stop}) {
        auto start = SteadyClock::now();
        EXPECT_TRUE(SleepUnlessStopped(10ms, given));
        EXPECT_GE(SteadyClock::now() - start, 10ms);
    }
    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.Request();
    });
    EXPECT_FALSE(SleepUnlessStopped(60s, &stop));  // ends on the stop, or the test times out
    stopper.join();
    EXPECT_FALSE(SleepUnlessStopped(60s, &stop)) << "a stop requested beforehand ends it at once";
}

TEST(FakeClock, PreciseWaitsMoveFakeTimeExactly) {
    testing::FakeClock clock;
    const auto start = clock.NowMs();
    EXPECT_TRUE(clock.PreciseSleepFor(12));
    EXPECT_TRUE(clock.PreciseSleepFor(10));
    EXPECT_EQ(clock.NowMs() - start, 22u);
    EXPECT_EQ(clock.PreciseSleeps(), 2u);
    StopSignal stop;
    stop.Request();
    EXPECT_FALSE(clock.PreciseSleepFor(12, &stop));
    EXPECT_EQ(clock.NowMs() - start, 22u);  // a stopped wait takes no time
}

// A clock without a precise sleep of its own falls back to its SleepFor.
TEST(Clock, PreciseSleepDefaultsToSleepFor) {
    struct CountingClock final : Clock {
        std::uint64_t NowMs() override { return now; }
        bool SleepFor(std::uint32_t ms, StopSignal*) override {
            now += ms;
            ++sleeps;
            return true;
        }
        std::uint64_t now = 0;
        int sleeps = 0;
    } clock;
    EXPECT_TRUE(clock.PreciseSleepFor(12));
    EXPECT_EQ(clock.now, 12u);
    EXPECT_EQ(clock.sleeps, 1);
}

}  // namespace
}  // namespace updater
