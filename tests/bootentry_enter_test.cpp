// EnterBootloader: the rumble cue, the entry request, and the receiver's
// whole road from application mode to a verified update.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/entry_request.h"
#include "bootentry/rumble_cue.h"
#include "tests/support/app_mode_rig.h"

namespace updater {
namespace {

using testing::AppModeConfig;
using testing::AppModeRig;
using testing::ExpectedEntryLines;
using testing::FakeRumblePort;
using Motors = FakeRumblePort::Motors;

constexpr std::uint64_t kCueMs = 110 * 12;
constexpr std::uint64_t kRequestMs = 5 * 10;

// The cue's 110 settings on `slot`, 12 ms apart from `startMs`.
std::vector<Motors> ExpectedCue(int slot, std::uint64_t startMs) {
    std::vector<Motors> cue;
    for (std::uint32_t j = 1; j <= 100; ++j)
        cue.push_back({slot, static_cast<std::uint16_t>(j * 256),
                       static_cast<std::uint16_t>(65535 - j * 256), startMs + (j - 1) * 12});
    for (std::uint32_t k = 0; k < 10; ++k) cue.push_back({slot, 0, 0, startMs + (100 + k) * 12});
    return cue;
}

TEST(EnterBootloader, SendsTheFiveStringRequestsWithTheIndexAndLengthsInOrder) {
    AppModeRig rig;
    ASSERT_TRUE(rig.FindApp());
    const auto start = rig.clock.NowMs();
    rig.Enter();
    EXPECT_EQ(rig.StringRequests(), ExpectedEntryLines());
    EXPECT_EQ(rig.clock.NowMs() - start, kRequestMs);  // no controller: no cue
    EXPECT_EQ(rig.clock.PreciseSleeps(), 5u);           // a precise 10 ms after each
}

// The sample values written out, not taken from device/entry_request.h: a
// changed constant, or code that sends them in another order or under
// another index, fails here. A build given the receiver's own values with
// UPDATER_ENTRY_REQUEST sends those instead.
TEST(EnterBootloader, SendsTheSampleEntryRequest) {
    if (!kEntryRequestIsSample) GTEST_SKIP() << "built with the receiver's own entry request (UPDATER_ENTRY_REQUEST)";
    AppModeRig rig;
    ASSERT_TRUE(rig.FindApp());
    rig.Enter();
    EXPECT_EQ(rig.StringRequests(), (std::vector<std::string>{"S 51 7", "S 51 19", "S 51 31", "S 51 43", "S 51 55"}));
}

TEST(EnterBootloader, ClosesTheApplicationDevice) {
    AppModeRig rig;
    ASSERT_TRUE(rig.FindApp());
    ASSERT_EQ(rig.device->LiveHandles(), 1u);
    rig.Enter();
    EXPECT_EQ(rig.device->LiveHandles(), 0u);
    EXPECT_FALSE(rig.device->Present());  // it has left for its bootloader
}

TEST(EnterBootloader, UsesTheOutputReportAsTheBuffer) {
    AppModeRig rig;
    rig.link.OutReport().fill(0xAA);
    ASSERT_TRUE(rig.FindApp());
    rig.Enter();
    // The device answered into the first `length` bytes: the descriptor of
    // its name "Receiver" (18 bytes), nothing after it touched.
    const auto& report = rig.link.OutReport();
    EXPECT_EQ(report[0], 18);
    EXPECT_EQ(report[1], 3);
    EXPECT_EQ(report[2], 'R');
    EXPECT_TRUE(std::all_of(report.begin() + 18, report.end(), [](std::uint8_t b) { return b == 0xAA; }));
}

TEST(EnterBootloader, TheCueGoesToTheLowestConnectedSlotOnlyThenTheRequest) {
    AppModeRig rig({false, true, true, true});
    ASSERT_TRUE(rig.FindApp());
    std::size_t requestsDuringCue = 0;
    rig.rumble.onSetMotors = [&](std::size_t) { requestsDuringCue += rig.StringRequests().size(); };
    const auto start = rig.clock.NowMs();
    rig.Enter();

    EXPECT_EQ(rig.rumble.Calls(), ExpectedCue(1, start));
    EXPECT_EQ(rig.rumble.Queried(), (std::vector<int>{0, 1}));  // slots 2 and 3 untouched
    EXPECT_EQ(requestsDuringCue, 0u);                           // the cue comes first
    EXPECT_EQ(rig.StringRequests(), ExpectedEntryLines());
    EXPECT_EQ(rig.clock.NowMs() - start, kCueMs + kRequestMs);
    EXPECT_EQ(rig.clock.PreciseSleeps(), 115u);
}

TEST(EnterBootloader, WithEveryControllerConnectedOnlySlotZeroRumbles) {
    AppModeRig rig({true, true, true, true});
    ASSERT_TRUE(rig.FindApp());
    const auto start = rig.clock.NowMs();
    rig.Enter();
    EXPECT_EQ(rig.rumble.Calls(), ExpectedCue(0, start));
    EXPECT_EQ(rig.rumble.Queried(), (std::vector<int>{0}));
}

TEST(EnterBootloader, WithNoControllerThereIsNoCueButTheRequestIsSent) {
    AppModeRig rig({false, false, false, false});
    ASSERT_TRUE(rig.FindApp());
    const auto start = rig.clock.NowMs();
    rig.Enter();
    EXPECT_TRUE(rig.rumble.Calls().empty());
    EXPECT_EQ(rig.rumble.Queried(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(rig.StringRequests(), ExpectedEntryLines());
    EXPECT_EQ(rig.clock.NowMs() - start, kRequestMs);
}

TEST(EnterBootloader, WithNoRumblePortTheRequestIsSent) {
    testing::FakeClock clock;
    EmulatedHidBus bus;
    auto device = std::make_shared<EmulatedDevice>(clock, AppModeConfig());
    bus.AddDevice(device);
    HidReport buffer{};
    EnterBootloader(FindApplicationDevice(bus), buffer, nullptr, clock);  // no rumble port
    EXPECT_FALSE(device->Present());
}

TEST(EnterBootloader, AStopDuringTheRiseStillLeavesTheMotorsAtZero) {
    AppModeRig rig({true, false, false, false});
    ASSERT_TRUE(rig.FindApp());
    rig.rumble.onSetMotors = [&](std::size_t count) {
        if (count == 30) rig.stop.Request();
    };
    rig.Enter();
    auto calls = rig.rumble.Calls();
    ASSERT_EQ(calls.size(), 31u);
    EXPECT_EQ(calls[29].left, 30 * 256);
    EXPECT_EQ(calls.back().slot, 0);
    EXPECT_EQ(calls.back().left, 0);
    EXPECT_EQ(calls.back().right, 0);
    // The program is ending: the receiver is not sent into a bootloader that
    // nobody would update, but its handle is closed all the same.
    EXPECT_TRUE(rig.StringRequests().empty());
    EXPECT_EQ(rig.device->LiveHandles(), 0u);
    EXPECT_TRUE(rig.device->InApplicationMode());
}

TEST(EnterBootloader, AStopDuringTheZeroSettingsEndsAtZero) {
    AppModeRig rig({true, false, false, false});
    ASSERT_TRUE(rig.FindApp());
    rig.rumble.onSetMotors = [&](std::size_t count) {
        if (count == 103) rig.stop.Request();
    };
    rig.Enter();
    auto calls = rig.rumble.Calls();
    ASSERT_EQ(calls.size(), 103u);
    EXPECT_EQ(calls.back(), (Motors{0, 0, 0, calls.back().atMs}));
}

TEST(EnterBootloader, AStopBeforeItBeginsSendsNothing) {
    AppModeRig rig({true, true, false, false});
    ASSERT_TRUE(rig.FindApp());
    rig.stop.Request();
    rig.Enter();
    EXPECT_TRUE(rig.rumble.Calls().empty());
    EXPECT_TRUE(rig.StringRequests().empty());
}

TEST(EnterBootloader, WithoutADeviceOnlyTheCuePlays) {
    AppModeRig rig({true, false, false, false});
    rig.Enter();
    EXPECT_EQ(rig.rumble.Calls().size(), 110u);
    EXPECT_TRUE(rig.StringRequests().empty());
    EXPECT_TRUE(rig.device->InApplicationMode());
}

TEST(RumbleCue, WithoutAPortOrAControllerTakesNoTime) {
    testing::FakeClock clock;
    const auto start = clock.NowMs();
    EXPECT_EQ(PlayRumbleCue(nullptr, clock), -1);
    FakeRumblePort none(clock, {false, false, false, false});
    EXPECT_EQ(PlayRumbleCue(&none, clock), -1);
    EXPECT_EQ(clock.NowMs(), start);
    FakeRumblePort third(clock, {false, false, true, false});
    EXPECT_EQ(PlayRumbleCue(&third, clock), 2);
    EXPECT_EQ(third.Calls(), ExpectedCue(2, start));
}

// The whole road against the emulated receiver:
// found in application mode, sent into its bootloader, found there after it
// reappears, updated and verified.
class ReceiverFromApplicationMode : public ::testing::TestWithParam<bool> {};

TEST_P(ReceiverFromApplicationMode, IsSwitchedIntoItsBootloaderAndUpdated) {
    const auto& package = testing::ReceiverProduct::Package();
    AppModeRig rig({true, false, false, false}, AppModeConfig(package.fileRelease - 1),
                   /*idsAtEnumeration=*/GetParam());

    EXPECT_FALSE(rig.FindBoot());
    ASSERT_TRUE(rig.FindApp());
    rig.Enter();
    EXPECT_EQ(rig.rumble.Calls().size(), 110u);

    // Restarting: not there yet right after the request...
    EXPECT_FALSE(rig.FindBoot());
    // ...but by the monitor's next search, a second later.
    rig.clock.SleepFor(1000);
    const auto release = rig.FindBoot();
    ASSERT_TRUE(release);
    EXPECT_EQ(*release, package.fileRelease - 1);
    EXPECT_FALSE(rig.device->InApplicationMode());
    EXPECT_EQ(rig.device->Ids(), (HidIds{0x0079, 0x1836}));
    ASSERT_EQ(rig.Update(*release).Result(), UpdateResult::kVerified);

    auto flash = rig.device->FlashImage();
    auto image = package.Image();
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin(), image.end()));
    EXPECT_TRUE(rig.device->Finished());

    // The trace: the five requests, and the bootloader's reports only after them.
    auto lines = rig.device->Trace().Lines();
    std::vector<std::string> requests;
    std::size_t lastRequest = 0, firstReport = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("S ", 0) == 0) {
            requests.push_back(lines[i]);
            lastRequest = i;
        } else if (firstReport == lines.size() && (lines[i][0] == '>' || lines[i][0] == '<')) {
            firstReport = i;
        }
    }
    EXPECT_EQ(requests, ExpectedEntryLines());
    ASSERT_LT(firstReport, lines.size());
    EXPECT_LT(lastRequest, firstReport);
    EXPECT_EQ(lines[firstReport].substr(0, 12), "> 00a5e15a1e");  // the identity query
}

INSTANTIATE_TEST_SUITE_P(IdsAtEnumeration, ReceiverFromApplicationMode, ::testing::Bool());

}  // namespace
}  // namespace updater
