// The programs' wait for a bootloader, in fake time, against an emulated
// receiver: how long it looks, what it tells, and that after the entry
// request it looks for the bootloader without asking again.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "bootentry/receiver_application_mode.h"
#include "tests/support/app_mode_rig.h"
#include "tests/support/fake_clock.h"
#include "update/wait_for_bootloader.h"

namespace updater {
namespace {

using testing::AppModeConfig;
using testing::DeviceConfigFor;
using testing::ReceiverProduct;

// Each case puts at most one emulated device on an emulated bus, runs WaitForBootloader once, and
// checks the result, the fake time that passed and how many times each callback fired. Start
// chooses what the search meets: an empty bus, a device already in its bootloader, or one in
// application mode that must first be asked to restart. Both the device and the wait take their
// time from the same FakeClock, so the difference of two NowMs readings is the length of the wait.
enum class Start { kNothing, kBootloader, kRunning };

// After an entry request the limit is the larger of waitMs and 10,000 ms: a waitMs of 0 still
// gives 10,000, while 30,000 stays 30,000. Without a request waitMs alone counts, so 0 means a
// single look. The rows that switch allow 100 ms above the minimum.
TEST(WaitForBootloader, LooksAsLongAsItMayAndAfterTheEntryRequestTenSecondsAtLeast) {
    const struct {
        const char* name;
        Start start;
        std::uint32_t returnMs;  // the restart into the bootloader after the entry request
        bool ignoresEntry;
        std::uint64_t waitMs;
        Wait result;
        bool entered;
        std::uint64_t minMs, maxMs;  // the wait's length
        int waitingTold;
    } cases[] = {
        {"present at once", Start::kBootloader, 300, false, 0, Wait::kFound, false, 0, 0, 0},
        {"nothing, one pass", Start::kNothing, 300, false, 0, Wait::kNotFound, false, 0, 0, 0},
        {"nothing, waited for", Start::kNothing, 300, false, 3'000, Wait::kNotFound, false, 3'000, 3'000, 1},
        {"switched, found at the first look", Start::kRunning, 300, false, 0, Wait::kFound, true, 1'000, 1'100, 0},
        {"switched, a slow restart", Start::kRunning, 9'500, false, 0, Wait::kFound, true, 10'000, 10'100, 0},
        {"switched, never back", Start::kRunning, 300, true, 0, Wait::kNoBootloaderAfterEntry, true, 10'000, 10'100,
         0},
        {"switched, never back, a longer wait", Start::kRunning, 300, true, 30'000, Wait::kNoBootloaderAfterEntry, true,
         30'000, 30'100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        EmulatedHidBus bus;
        if (c.start != Start::kNothing) {
            auto config = c.start == Start::kRunning ? AppModeConfig() : DeviceConfigFor<ReceiverProduct>(0x0100);
            config.bootloaderReturnMs = c.returnMs;
            if (c.ignoresEntry) config.faults.ignoredEntryRequests = {100};
            bus.AddDevice(std::make_shared<EmulatedDevice>(clock, std::move(config)));
        }
        BootloaderLink link(bus);
        ReceiverApplicationMode applicationMode(clock, nullptr);
        BootloaderSearch search(link, kReceiverProfile, ReceiverProduct::Package(), &applicationMode);
        int waiting = 0, switching = 0, switched = 0;
        BootloaderWait wait;
        wait.waitMs = c.waitMs;
        // The last callback adds its bool to the count, so a call with false leaves switched at 0
        // and fails the check for a case that expects the entry.
        wait.tell = {[&] { ++waiting; }, [&] { ++switching; }, [&](bool sent) { switched += sent; }};

        const std::uint64_t started = clock.NowMs();
        const WaitResult found = WaitForBootloader(search, clock, wait, nullptr, nullptr);
        const std::uint64_t took = clock.NowMs() - started;
        EXPECT_EQ(found.result, c.result);
        // A release comes with kFound and with no other result, so callers have to check the
        // result before they use it.
        EXPECT_EQ(found.release.has_value(), c.result == Wait::kFound);
        EXPECT_EQ(found.enteredBootloader, c.entered);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        EXPECT_EQ(waiting, c.waitingTold);
        // One entry request, told before and after, however long the wait.
        EXPECT_EQ(switching, c.entered ? 1 : 0);
        EXPECT_EQ(switched, c.entered ? 1 : 0);
    }
}

}  // namespace
}  // namespace updater
