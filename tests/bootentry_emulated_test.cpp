// The emulated receiver's application mode must behave like the real
// receiver's, or the bootloader-entry tests prove nothing.
#include <gtest/gtest.h>

#include "device/entry_request.h"
#include "device/bootloader_protocol.h"
#include "emulated/emulated_hid_bus.h"
#include "tests/support/app_mode_rig.h"

namespace updater {
namespace {

using testing::AppModeConfig;
using testing::FakeClock;

// Drives an emulated receiver that is running its firmware through the same bus and handle calls a
// caller would use, and checks when it leaves for its bootloader, when it comes back and what it
// answers meanwhile. Start puts one device on the bus and opens it, Request sends one string
// request and keeps the buffer in last, and SendEntryRequest sends the whole entry sequence. Time
// moves only when a test advances the fake clock, so the moment of return can be checked to the
// millisecond. Start must come first in a test, as the other helpers work on the handle it opens.
class EmulatedAppModeTest : public ::testing::Test {
protected:
    void Start(EmulatedDeviceConfig config = AppModeConfig()) {
        device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        bus.AddDevice(device);
        handle = OpenFirst();
        ASSERT_TRUE(handle);
    }

    HidDeviceHandle OpenFirst() {
        auto info = bus.InterfaceAt(0);
        if (!info) return nullptr;
        OpenError error;
        return bus.Open(*info, error);
    }

    // The buffer begins as 0xEE throughout, so that bytes the device did not write can be told
    // from those it did. Its size is the requested length, which is what the entry sequence is
    // recognised by.
    bool Request(std::uint32_t index, std::size_t length) {
        std::vector<std::uint8_t> buffer(length, 0xEE);
        last = buffer;
        bool ok = handle->GetIndexedString(index, buffer);
        last = buffer;
        return ok;
    }

    // The request that completes the sequence must be answered too: the device replies to it and
    // then leaves.
    void SendEntryRequest() {
        for (auto length : EntryLengths) ASSERT_TRUE(Request(EntryStringIndex, length));
    }

    // Declared before the device, so it is destroyed after the bus and the device, which reads its
    // time from it.
    FakeClock clock;
    EmulatedHidBus bus;
    std::shared_ptr<EmulatedDevice> device;
    HidDeviceHandle handle;
    std::vector<std::uint8_t> last;
};

TEST_F(EmulatedAppModeTest, ShowsItselfUnderTheApplicationIds) {
    Start();
    EXPECT_TRUE(device->InApplicationMode());
    EXPECT_EQ(bus.InterfaceAt(0)->ids, (HidIds{0x2F24, 0x0052}));
    EXPECT_EQ(handle->GetAttributes(), (HidIds{0x2F24, 0x0052}));
    EXPECT_EQ(device->Ids(), (HidIds{0x2F24, 0x0052}));
}

TEST_F(EmulatedAppModeTest, AnswersNoBootloaderCommand) {
    Start();
    HidReport command{};
    SetCommandHeader(command, CMD_READ_INFO);
    // The write succeeds even though nobody acts on it; only the missing reply shows that the
    // firmware does not speak this protocol.
    EXPECT_TRUE(handle->WriteReport(command, kWriteTimeoutMs));
    HidReport reply{};
    EXPECT_FALSE(handle->ReadReport(reply, kReadTimeoutMs));
    SetCommandHeader(command, CMD_ERASE_PAGE);
    SetCommandAddress(command, 0x1800);
    EXPECT_TRUE(handle->WriteReport(command, kWriteTimeoutMs));
    // The erase was accepted as a report, so the flash is compared whole with a fresh
    // configuration's image to show that it had no effect.
    EXPECT_EQ(device->FlashImage(), AppModeConfig().initialImage);
    SetCommandHeader(command, CMD_FINISH);
    EXPECT_TRUE(handle->WriteReport(command, kWriteTimeoutMs));
    EXPECT_FALSE(device->Finished());
}

TEST_F(EmulatedAppModeTest, AnswersOtherStringRequestsNormally) {
    Start();
    ASSERT_TRUE(Request(0, 4));
    // A USB string descriptor: its length in bytes, type 3, then the language id 0x0409 with the
    // low byte first.
    EXPECT_EQ(last, (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));  // US English
    ASSERT_TRUE(Request(2, 64));
    // Two header bytes and the eight UTF-16 characters of "Receiver": 2 + 8 * 2 = 18, so index 18
    // is the first byte past the answer.
    EXPECT_EQ(last[0], 18);
    EXPECT_EQ(last[1], 3);
    EXPECT_EQ(last[2], 'R');
    EXPECT_EQ(last[18], 0xEE);  // the rest untouched
    EXPECT_TRUE(device->Present());
    EXPECT_TRUE(device->InApplicationMode());
    auto lines = device->Trace().Lines();
    // A trace line holds the index and the length asked for, in decimal, not the length of the
    // answer.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "S 0 4"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "S 2 64"), lines.end());
}

TEST_F(EmulatedAppModeTest, TheEntryRequestSendsItAwayAndItsHandlesDie) {
    Start();
    SendEntryRequest();
    EXPECT_FALSE(device->Present());
    EXPECT_FALSE(bus.InterfaceAt(0));
    EXPECT_FALSE(handle->GetAttributes());
    std::uint8_t buffer[8];
    EXPECT_FALSE(handle->GetIndexedString(1, buffer));
    EXPECT_FALSE(handle->WriteReport(HidReport{}, kWriteTimeoutMs));
}

// The emulated receiver must answer to the values the sample build sends,
// written out here, and to nothing near them.
TEST(EmulatedAppMode, LeavesOnTheSampleEntryRequestOnly) {
    if (!kEntryRequestIsSample) GTEST_SKIP() << "built with the receiver's own entry request (UPDATER_ENTRY_REQUEST)";
    // Each failing case differs from the sample request in one thing only: a length, the index or
    // the count.
    struct Case {
        const char* what;
        std::uint32_t index;
        std::vector<std::size_t> lengths;
        bool leaves;
    } cases[] = {
        {"the sample request", 0x33, {7, 19, 31, 43, 55}, true},
        {"one length off", 0x33, {7, 19, 31, 43, 54}, false},
        {"the next index", 0x34, {7, 19, 31, 43, 55}, false},
        {"four of five", 0x33, {7, 19, 31, 43}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new clock, bus and device for each case, so that a sequence left half done cannot be
        // completed by the next case.
        FakeClock clock;
        EmulatedHidBus bus;
        auto device = std::make_shared<EmulatedDevice>(clock, AppModeConfig());
        bus.AddDevice(device);
        OpenError error;
        auto handle = bus.Open(*bus.InterfaceAt(0), error);
        ASSERT_TRUE(handle);
        for (std::size_t length : c.lengths) {
            std::vector<std::uint8_t> buffer(length);
            // Near misses are answered like the real request, so only the device's presence
            // afterwards tells them apart.
            ASSERT_TRUE(handle->GetIndexedString(c.index, buffer));
        }
        EXPECT_EQ(device->Present(), !c.leaves);
    }
}

TEST_F(EmulatedAppModeTest, ReturnsAsTheReceiversBootloaderAfterTheConfiguredTime) {
    auto config = AppModeConfig();
    config.bootloaderReturnMs = 300;
    Start(config);
    SendEntryRequest();
    const auto oldConnection = device->Connection();
    // One millisecond short of the configured 300 it is still away; the next one brings it back.
    clock.Advance(299);
    EXPECT_FALSE(device->Present());
    clock.Advance(1);
    EXPECT_TRUE(device->Present());
    EXPECT_EQ(bus.InterfaceAt(0)->ids, (HidIds{0x0079, 0x1836}));
    EXPECT_NE(device->Connection(), oldConnection);
    EXPECT_FALSE(handle->GetAttributes());  // the old handle stays dead

    auto fresh = OpenFirst();
    ASSERT_TRUE(fresh);
    HidReport command{};
    SetCommandHeader(command, CMD_READ_INFO);
    ASSERT_TRUE(fresh->WriteReport(command, kWriteTimeoutMs));
    HidReport reply{};
    ASSERT_TRUE(fresh->ReadReport(reply, kReadTimeoutMs));
    EXPECT_EQ(ReplyIdentityWord(reply), 0xBDu);
}

TEST_F(EmulatedAppModeTest, TheReturnTimeIsConfigurable) {
    auto config = AppModeConfig();
    // A second value, tested on both sides of its limit, shows that the time is taken from the
    // configuration and is not fixed.
    config.bootloaderReturnMs = 2000;
    Start(config);
    SendEntryRequest();
    clock.Advance(1999);
    EXPECT_FALSE(device->Present());
    clock.Advance(1);
    EXPECT_TRUE(device->Present());
}

// entry:1 and entry:3 together: the largest rules; both have fired once the
// first request was ignored, as each changed the run from then on.
TEST_F(EmulatedAppModeTest, IgnoresAsManyEntryRequestsAsTheLargestFaultSays) {
    auto config = AppModeConfig();
    // Taken as the largest, these ignore three requests and the fourth switches the device; added
    // up they would ignore four, and the last check would fail.
    config.faults.ignoredEntryRequests = {1, 3};
    Start(std::move(config));
    EXPECT_FALSE(device->UnfiredFaults().Empty());
    SendEntryRequest();
    EXPECT_TRUE(device->UnfiredFaults().Empty());
    SendEntryRequest();
    SendEntryRequest();
    EXPECT_TRUE(device->InApplicationMode());
    SendEntryRequest();
    EXPECT_FALSE(device->InApplicationMode());
}

TEST_F(EmulatedAppModeTest, AnyOtherRequestInBetweenBreaksTheSequence) {
    Start();
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[0]));
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[1]));
    ASSERT_TRUE(Request(2, 64));  // answered normally; the sequence starts over
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[2]));
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[3]));
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[4]));
    EXPECT_TRUE(device->InApplicationMode());
    EXPECT_TRUE(device->Present());
    SendEntryRequest();  // whole, it still works
    EXPECT_FALSE(device->Present());
}

TEST_F(EmulatedAppModeTest, TheRightLengthsUnderAnotherIndexDoNothing) {
    Start();
    for (auto length : EntryLengths) ASSERT_TRUE(Request(EntryStringIndex + 1, length));
    EXPECT_TRUE(device->InApplicationMode());
    EXPECT_TRUE(device->Present());
}

TEST_F(EmulatedAppModeTest, TheLengthsOutOfOrderDoNothing) {
    Start();
    // The index is tested before it is lowered, so the unsigned count runs from the last length
    // down to 0 without wrapping. With the two requests below, the order sent is 4, 3, 2, 1, 0, 1,
    // 0, which nowhere holds 0 to 4 in a row.
    for (std::size_t i = EntryLengths.size(); i-- > 0;) ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[i]));
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[1]));
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[0]));
    EXPECT_TRUE(device->InApplicationMode());
}

TEST_F(EmulatedAppModeTest, ARequestThatBeginsTheSequenceAnewCountsAsItsStart) {
    Start();
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[0]));
    ASSERT_TRUE(Request(EntryStringIndex, EntryLengths[1]));
    // The device sees lengths 0, 1, 0, 1, 2, 3, 4. At the second 0 it must count that request as a
    // new first step; if it merely dropped the sequence, the remaining four would not be enough.
    SendEntryRequest();  // the last five are the entry request
    EXPECT_FALSE(device->Present());
}

TEST_F(EmulatedAppModeTest, PulledOutWhileRestartingItDoesNotComeBackByItself) {
    Start();
    SendEntryRequest();
    device->Unplug();
    // Far longer than the restart takes, so a return still pending after the unplugging would show
    // here.
    clock.Advance(10'000);
    EXPECT_FALSE(device->Present());
    device->Plug();
    EXPECT_TRUE(device->Present());
    EXPECT_EQ(device->Ids(), (HidIds{0x0079, 0x1836}));  // it was restarting into its bootloader
}

TEST_F(EmulatedAppModeTest, TheBootloaderIgnoresTheEntryRequest) {
    Start(testing::DeviceConfigFor<testing::ReceiverProduct>(0x0100));
    SendEntryRequest();
    EXPECT_TRUE(device->Present());
    EXPECT_FALSE(device->InApplicationMode());
    // A length of 2 is the header alone, with no characters after it.
    EXPECT_EQ(last[0], 2);  // its empty string descriptor
    EXPECT_EQ(last[1], 3);
}

TEST_F(EmulatedAppModeTest, TraceShowsEveryStringRequest) {
    Start();
    ASSERT_TRUE(Request(1, 16));
    SendEntryRequest();
    std::vector<std::string> requests;
    for (const auto& line : device->Trace().Lines())
        if (line.rfind("S ", 0) == 0) requests.push_back(line);
    auto expected = testing::ExpectedEntryLines();
    // The unrelated request goes first, where it cannot break the entry sequence, and must appear
    // in the trace in the order it was sent.
    expected.insert(expected.begin(), "S 1 16");
    EXPECT_EQ(requests, expected);
}

}  // namespace
}  // namespace updater
