// From raw device events to calls of `changed`: one call per burst, a new
// burst after a quiet window, a bounded delay for a stream that never goes
// quiet, and no call once stopped. Time is fake: the notifier's thread
// sleeps on a clock that only the test moves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/event_burst.h"
#include "common/stop_signal.h"
#include "device/hotplug_notifier.h"
#include "tests/support/manual_clock.h"

namespace updater {
namespace {

TEST(EventBurstTest, ABurstIsDueOnceAfterItsQuietWindowOrItsLongestDelay) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> events;  // ms
        std::optional<std::uint64_t> due;   // ms
    };
    // Window 20 ms, longest delay 100 ms.
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"one event", {0}, 20},
        {"a burst of five", {0, 3, 4, 9, 15}, 35},
        {"out of order", {0, 15, 9}, 35},
        {"a stream that never goes quiet", {0, 15, 30, 45, 60, 75, 90, 105}, 100},
    };
    for (const auto& c : cases) {
        EventBurst burst(20, 100);
        for (auto t : c.events) burst.Event(t);
        EXPECT_EQ(burst.DueAtMs(), c.due) << c.what;
        if (!c.due) continue;
        EXPECT_FALSE(burst.TakeDue(*c.due - 1)) << c.what;
        EXPECT_TRUE(burst.TakeDue(*c.due)) << c.what;
        EXPECT_FALSE(burst.TakeDue(*c.due + 1000)) << c.what << ": due once";
        EXPECT_FALSE(burst.DueAtMs()) << c.what;
    }
}

TEST(EventBurstTest, AnEventAfterTheBurstStartsANewOne) {
    EventBurst burst(20, 100);
    burst.Event(0);
    EXPECT_TRUE(burst.TakeDue(20));
    burst.Event(500);
    EXPECT_EQ(burst.DueAtMs(), 520u) << "the longest delay counts from the new burst's start";
}

class HotplugNotifierTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kQuiet = 20;
    void SetUp() override {
        notifier.Start([this] { ++calls; });
        // Parked with nothing pending.
        ASSERT_TRUE(clock.WaitForSleepUntil(clock.NowMs() + HotplugNotifier::kIdleSleepMs));
    }
    // Waits until the thread is parked again after the due burst, with
    // nothing pending: every call it was going to make has been made.
    void ExpectParkedAfter(std::uint64_t dueMs) {
        ASSERT_TRUE(clock.WaitForSleepUntil(dueMs + HotplugNotifier::kIdleSleepMs));
    }

    testing::ManualClock clock;
    HotplugNotifier notifier{clock, kQuiet, 100};
    std::atomic<int> calls{0};
};

TEST_F(HotplugNotifierTest, ABurstWakesOneCallAndALaterEventASecond) {
    const std::uint64_t start = clock.NowMs();
    for (int i = 0; i < 5; ++i) {  // one arrival: several events, 3 ms apart
        notifier.Raise();
        clock.Advance(3);
    }
    const std::uint64_t due = start + 12 + kQuiet;
    ASSERT_TRUE(clock.WaitForSleepUntil(due));
    EXPECT_EQ(calls, 0) << "nothing before the burst has been quiet";
    clock.Advance(due - clock.NowMs());
    ExpectParkedAfter(due);
    EXPECT_EQ(calls, 1);

    clock.Advance(500);
    notifier.Raise();
    const std::uint64_t second = clock.NowMs() + kQuiet;
    ASSERT_TRUE(clock.WaitForSleepUntil(second));
    clock.Advance(kQuiet);
    ExpectParkedAfter(second);
    EXPECT_EQ(calls, 2);
}

TEST_F(HotplugNotifierTest, StopEndsAPendingBurstWithNoLateCall) {
    notifier.Raise();
    ASSERT_TRUE(clock.WaitForSleepUntil(clock.NowMs() + kQuiet));
    notifier.Stop();
    EXPECT_TRUE(clock.WaitUntilNobodySleeps()) << "the thread has ended";
    clock.Advance(10 * kQuiet);
    notifier.Raise();  // ignored once stopped
    notifier.Stop();   // twice is fine
    EXPECT_EQ(calls, 0);
}

// Whether a thread of this process is blocked, asleep in the system.
bool Blocked(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "TID (NAME) STATE ...": the name may hold anything but the last ')'.
    const auto name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

TEST_F(HotplugNotifierTest, StopWaitsForACallUnderWay) {
    // Restart with a call that stays under way until released.
    notifier.Stop();
    std::mutex gate;
    std::unique_lock held(gate);
    std::atomic<bool> entered{false}, left{false};
    notifier.Start([&] {
        entered = true;
        std::lock_guard wait(gate);
        left = true;
    });
    ASSERT_TRUE(clock.WaitForSleepUntil(clock.NowMs() + HotplugNotifier::kIdleSleepMs));
    notifier.Raise();
    ASSERT_TRUE(clock.WaitForSleepUntil(clock.NowMs() + kQuiet));
    clock.Advance(kQuiet);
    while (!entered) std::this_thread::yield();
    // The call is let go once the stopping thread is blocked, or has
    // returned from Stop: a Stop that did not wait for the call has then
    // returned while it was under way.
    std::atomic<pid_t> stopperThread{0};
    std::atomic<bool> returned{false}, leftBeforeStopReturned{false};
    std::thread stopper([&] {
        stopperThread = gettid();
        notifier.Stop();
        leftBeforeStopReturned = left.load();
        returned = true;
    });
    while (stopperThread == 0) std::this_thread::yield();
    const auto watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!returned && !Blocked(stopperThread) && std::chrono::steady_clock::now() < watchdog)
        std::this_thread::yield();
    held.unlock();
    stopper.join();
    EXPECT_TRUE(leftBeforeStopReturned) << "Stop returned while the call was under way";
    EXPECT_TRUE(left);
}

}  // namespace
}  // namespace updater
