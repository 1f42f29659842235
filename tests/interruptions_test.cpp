// An interruption before flashing ends the program at once, saying whether
// the device was asked into its bootloader. The receiver's entry request is
// never cut in two: an interruption during the switch waits for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "cli/interruptions.h"

namespace updater::cli {
namespace {

struct Quit {
    int status = 0;
    bool enteredBootloader = false;
};

TEST(Interruptions, BeforeFlashingTheQuitSaysWhetherTheDeviceWasAskedIntoItsBootloader) {
    enum class Switch { kNone, kEndedSent, kEndedCutShort, kUnderWaySent, kUnderWayCutShort };
    const struct {
        const char* name;
        Switch when;
        bool entered;
    } cases[] = {
        {"no switch", Switch::kNone, false},
        {"after the request went out", Switch::kEndedSent, true},
        {"after a switch cut short", Switch::kEndedCutShort, false},
        {"during the switch, whose request then goes out", Switch::kUnderWaySent, true},
        {"during the switch, which is then cut short", Switch::kUnderWayCutShort, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StopSignal stop;
        std::atomic<bool> quit{false};
        Quit seen;
        Interruptions interruptions(
            stop,
            [&](int status, bool enteredBootloader) {
                seen = {status, enteredBootloader};
                quit.store(true);
            },
            [](const std::string&) {});
        const bool underWay = c.when == Switch::kUnderWaySent || c.when == Switch::kUnderWayCutShort;
        const bool sent = c.when == Switch::kEndedSent || c.when == Switch::kUnderWaySent;
        if (c.when != Switch::kNone) interruptions.SwitchStarting();
        if (c.when != Switch::kNone && !underWay) interruptions.SwitchEnded(sent);

        std::thread watcher([&] { interruptions.OnInterruption(143); });
        if (underWay) {
            // The interruption cuts the cue short, then waits for the request.
            while (!stop.Requested()) std::this_thread::yield();
            EXPECT_TRUE(stop.RequestedNow());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(quit.load()) << "quit while the request could be going out";
            interruptions.SwitchEnded(sent);
        }
        watcher.join();
        ASSERT_TRUE(quit.load());
        EXPECT_EQ(seen.status, 143);
        EXPECT_EQ(seen.enteredBootloader, c.entered);
        EXPECT_EQ(stop.Requested(), underWay) << "a stop is asked only of a switch under way";
    }
}

}  // namespace
}  // namespace updater::cli
