// The emulated device must behave like the real bootloader wherever the
// update's correctness depends on it, or the other tests prove nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/bootloader_protocol.h"
#include "emulated/block_checksum.h"
#include "emulated/emulated_hid_bus.h"
#include "tests/support/fake_clock.h"

namespace updater {
namespace {

using testing::FakeClock;

class EmulatedDeviceTest : public ::testing::Test {
protected:
    void Start(EmulatedDeviceConfig config) {
        config.blockCount = 4;
        device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        bus.AddDevice(device);
        OpenError error;
        auto info = bus.InterfaceAt(0);
        ASSERT_TRUE(info);
        handle = bus.Open(*info, error);
        ASSERT_TRUE(handle);
    }

    HidReport Command(std::uint8_t opcode, std::uint32_t address = 0, std::uint8_t argument = 0) {
        HidReport report{};
        SetCommandHeader(report, opcode);
        SetCommandAddress(report, address);
        report[kCmdArgumentOffset] = argument;
        return report;
    }

    bool Send(const HidReport& report, std::uint32_t timeoutMs = kWriteTimeoutMs) {
        return handle->WriteReport(report, timeoutMs).Ok();
    }

    std::optional<HidReport> Reply() {
        HidReport reply{};
        if (!handle->ReadReport(reply, kReadTimeoutMs)) return std::nullopt;
        return reply;
    }

    // Erase `address`, load 16 data reports of `fill` (the second half of
    // the window with `fill2`), and write.
    void Program(std::uint32_t address, std::uint8_t fill, std::uint8_t fill2 = 0x00, bool write = true) {
        ASSERT_TRUE(Send(Command(CMD_ERASE_PAGE, address, 7)));
        ASSERT_TRUE(Reply());
        for (int k = 0; k < 16; ++k) {
            HidReport data{};
            std::fill(data.begin() + 1, data.end(), k < 8 ? fill : fill2);
            ASSERT_TRUE(Send(data));
        }
        if (!write) return;
        ASSERT_TRUE(Send(Command(CMD_WRITE_PAGE)));
        ASSERT_TRUE(Reply());
    }

    std::uint32_t DeviceChecksum(std::uint32_t address) {
        EXPECT_TRUE(Send(Command(CMD_READ_CHECKSUM, address, 1)));
        auto reply = Reply();
        return reply ? ReplyChecksum(*reply) : 0xDEADBEEF;
    }

    std::vector<std::uint8_t> FlashPage(std::uint32_t address) {
        auto flash = device->FlashImage();
        auto begin = flash.begin() + (address - 0x1800);
        return {begin, begin + 512};
    }

    FakeClock clock;
    EmulatedHidBus bus;
    std::shared_ptr<EmulatedDevice> device;
    HidDeviceHandle handle;
};

TEST_F(EmulatedDeviceTest, ProgramsTheFirstHalfOfTheWindowAtTheErasedAddress) {
    Start({});
    Program(0x1A00, 0x12, 0x34);
    auto page = FlashPage(0x1A00);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](std::uint8_t b) { return b == 0x12; }));
    auto next = FlashPage(0x1C00);  // the window's second half is not programmed
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(DeviceChecksum(0x1A00), EmulatedBlockChecksum(page));
}

TEST(EmulatedFlash, ErasesToOnesAndProgramsByClearingBits) {
    EmulatedFlash flash(0x1800, 2);
    std::vector<std::uint8_t> data(512, 0xF1);
    flash.Load(std::vector<std::uint8_t>(1024, 0x0F));
    flash.ProgramPage(0x1800, data);  // not erased first: old AND new
    EXPECT_EQ(flash.Page(0x1800)[0], 0x01);
    flash.ErasePage(0x1800);
    EXPECT_EQ(flash.Page(0x1800)[511], 0xFF);
    EXPECT_EQ(flash.Page(0x1A00)[0], 0x0F);  // one page only
    flash.ProgramPage(0x1800, data);
    EXPECT_EQ(flash.Page(0x1800)[0], 0xF1);
    EXPECT_FALSE(flash.Contains(0x1C00));
    EXPECT_FALSE(flash.Contains(0x17FF));
}

TEST_F(EmulatedDeviceTest, EraseActsOnTheCommandAddressNotTheBlockByte) {
    Start({});
    Program(0x1800, 0x00);
    Program(0x1A00, 0x00);
    // Block byte says 0 (0x1800), address says 0x1A00: only 0x1A00 is erased.
    ASSERT_TRUE(Send(Command(CMD_ERASE_PAGE, 0x1A00, 0)));
    ASSERT_TRUE(Reply());
    EXPECT_EQ(FlashPage(0x1800)[0], 0x00);
    EXPECT_EQ(FlashPage(0x1A00)[0], 0xFF);
}

TEST_F(EmulatedDeviceTest, DataLoadedAfterAnEraseWithoutWriteIsDropped) {
    Start({});
    Program(0x1E00, 0x55, 0x55, /*write=*/false);
    Program(0x1800, 0x11);
    EXPECT_EQ(FlashPage(0x1E00)[0], 0xFF);  // erased, never written
    EXPECT_EQ(FlashPage(0x1800)[0], 0x11);
}

TEST_F(EmulatedDeviceTest, ReadInfoReplyCarriesIdentityAndTheImageRelease) {
    EmulatedDeviceConfig config;
    config.identityByte = 0xC2;
    config.initialImage.assign(4 * 512, 0xFF);
    config.initialRelease = 0x012A;
    Start(config);
    ASSERT_TRUE(Send(Command(CMD_READ_INFO)));
    auto reply = Reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[0], 0x00);
    EXPECT_EQ((*reply)[5], 0x00);
    EXPECT_EQ((*reply)[6], 0xC2);
    EXPECT_EQ(ReplyRelease(*reply), 0x012Au);
    // Keep-alive, finish and data reports are never answered.
    ASSERT_TRUE(Send(Command(CMD_KEEP_ALIVE)));
    auto before = clock.NowMs();
    EXPECT_FALSE(Reply());
    EXPECT_EQ(clock.NowMs() - before, kReadTimeoutMs);
}

// Nothing in an image tells its release: the device reports the one it was
// given until its flash changes, then that of the known image it holds whole.
struct ReleaseCase {
    const char* what;
    std::uint8_t initialFill;         // what the flash holds at start
    std::vector<std::uint8_t> fills;  // what each block programmed is filled with, from block 0 on
    std::uint32_t release;
};

class EmulatedDeviceReleaseTest : public EmulatedDeviceTest, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(EmulatedDeviceReleaseTest, ReportsTheReleaseOfTheKnownImageItsFlashHolds) {
    const ReleaseCase& c = GetParam();
    SCOPED_TRACE(c.what);
    EmulatedDeviceConfig config;
    config.initialImage.assign(4 * 512, c.initialFill);
    config.initialRelease = 0x0115;
    config.knownImages = {{std::vector<std::uint8_t>(4 * 512, 0x22), 0x0301, {}},
                          {std::vector<std::uint8_t>(4 * 512, 0x11), 0x0207, {}}};
    Start(config);
    for (std::size_t b = 0; b < c.fills.size(); ++b)
        Program(FlashAddressOfBlock(static_cast<std::uint32_t>(b)), c.fills[b], c.fills[b]);
    ASSERT_TRUE(Send(Command(CMD_READ_INFO)));
    auto reply = Reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(ReplyRelease(*reply), c.release);
    EXPECT_EQ(device->Release(), c.release);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmulatedDeviceReleaseTest,
    ::testing::Values(ReleaseCase{"untouched, although it holds a known image", 0x11, {}, 0x0115},
                      ReleaseCase{"a known image written whole", 0x33, {0x11, 0x11, 0x11, 0x11}, 0x0207},
                      ReleaseCase{"the other known image", 0x33, {0x22, 0x22, 0x22, 0x22}, 0x0301},
                      ReleaseCase{"a known image cut short", 0x33, {0x11, 0x11, 0x11}, 0x0000},
                      ReleaseCase{"rewritten with what it held", 0x11, {0x11}, 0x0207},
                      ReleaseCase{"an image it does not know", 0x33, {0x11, 0x11, 0x11, 0x12}, 0x0000}));

// A real release's checksums are the real device's own sums, not the
// emulation's: a block of a known image is answered from its table, any
// other content with the emulation's own sum.
TEST_F(EmulatedDeviceTest, AKnownImagesBlockIsAnsweredWithItsTablesChecksum) {
    EmulatedDeviceConfig config;
    config.initialImage.assign(4 * 512, 0xFF);
    std::vector<std::uint8_t> known(4 * 512, 0x11);
    std::fill(known.begin() + 512, known.begin() + 1024, 0x22);
    config.knownImages = {{known, 0x0207, {0xA0000001, 0xA0000002, 0xA0000003, 0xA0000004}}};
    Start(config);
    Program(0x1800, 0x11);  // block 0 as the known image has it
    Program(0x1A00, 0x22);  // block 1 likewise
    Program(0x1C00, 0x22);  // block 2 with block 1's content: not the known block 2
    EXPECT_EQ(DeviceChecksum(0x1800), 0xA0000001u);
    EXPECT_EQ(DeviceChecksum(0x1A00), 0xA0000002u);
    EXPECT_EQ(DeviceChecksum(0x1C00), EmulatedBlockChecksum(FlashPage(0x1C00)));
    EXPECT_NE(DeviceChecksum(0x1C00), 0xA0000003u);
}

TEST_F(EmulatedDeviceTest, InjectedFaultsHitTheCountedReportOrRead) {
    EmulatedDeviceConfig config;
    config.faults.failWriteAt = {2};
    config.faults.failReadAt = {2};
    config.faults.silentReadAt = {3};
    Start(config);
    EXPECT_TRUE(Send(Command(CMD_READ_INFO)));   // write 1
    EXPECT_FALSE(Send(Command(CMD_READ_INFO)));  // write 2 fails, is not delivered
    EXPECT_TRUE(Send(Command(CMD_READ_INFO)));   // write 3
    EXPECT_TRUE(Reply());                        // read 1
    auto before = clock.NowMs();
    EXPECT_FALSE(Reply());                       // read 2 fails at once
    EXPECT_EQ(clock.NowMs(), before);
    EXPECT_FALSE(Reply());                       // read 3 is never answered
    EXPECT_EQ(clock.NowMs() - before, kReadTimeoutMs);
    auto lines = device->Trace().Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind(">! ", 0) == 0; }), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "<!"), 2);
}

TEST_F(EmulatedDeviceTest, EveryFaultOfAKindFiresAndTheUnreachedOnesAreKept) {
    EmulatedDeviceConfig config;
    config.faults.failWriteAt = {2, 4, 100};
    config.faults.failReadAt = {1, 50};
    Start(config);
    std::vector<bool> written;
    for (int i = 0; i < 5; ++i) written.push_back(Send(Command(CMD_KEEP_ALIVE)));
    EXPECT_EQ(written, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_FALSE(Reply());  // read 1 fails

    EmulatedFaults unfired;
    unfired.failWriteAt = {100};
    unfired.failReadAt = {50};
    EXPECT_EQ(device->UnfiredFaults(), unfired);
}

// Blocks count from 0, as in the erase command: the first and the last
// block can both be made to report a wrong checksum.
TEST_F(EmulatedDeviceTest, WrongChecksumsForTheFirstAndLastBlock) {
    EmulatedDeviceConfig config;
    config.faults.wrongChecksumBlock = {0, 3};
    Start(config);
    for (std::uint32_t block = 0; block < 4; ++block) Program(FlashAddressOfBlock(block), 0x11);
    for (std::uint32_t block = 0; block < 4; ++block) {
        const auto address = FlashAddressOfBlock(block);
        const bool wrong = block == 0 || block == 3;
        EXPECT_EQ(DeviceChecksum(address) != EmulatedBlockChecksum(FlashPage(address)), wrong) << block;
    }
    EXPECT_TRUE(device->UnfiredFaults().Empty());
}

// A stall holds the counted output report back on the device's clock and
// nothing else; the report is then taken as usual. A write gives up after
// its own time limit, the report not taken, while the device stays stalled
// for the rest of its pause.
TEST_F(EmulatedDeviceTest, StallPausesBeforeTheCountedOutputReportWithinTheWriteLimit) {
    struct Write {
        std::uint32_t limitMs;
        bool taken;
        std::uint64_t tookMs;
    };
    const struct {
        const char* name;
        std::vector<Write> writes;  // the second is the stalled one
    } cases[] = {
        {"within the limit", {{2000, true, 0}, {2000, true, 1750}, {2000, true, 0}}},
        {"beyond the limit, then the rest", {{1000, true, 0}, {1000, false, 1000}, {1000, true, 750}}},
        {"beyond three limits", {{500, true, 0}, {500, false, 500}, {500, false, 500}, {500, false, 500}, {500, true, 250}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedDeviceConfig config;
        config.faults.stalls = {{2, 1500}, {2, 250}, {99, 10}};
        FakeClock caseClock;
        EmulatedDevice stalling(caseClock, std::move(config));
        int taken = 0;
        for (const Write& write : c.writes) {
            const auto before = caseClock.NowMs();
            EXPECT_EQ(stalling.Write(1, Command(CMD_READ_INFO), write.limitMs).Ok(), write.taken);
            EXPECT_EQ(caseClock.NowMs() - before, write.tookMs);
            taken += write.taken;
        }
        HidReport reply{};
        for (int i = 0; i < taken; ++i) EXPECT_TRUE(stalling.Read(1, reply, 0));
        EXPECT_FALSE(stalling.Read(1, reply, 0)) << "a report that timed out was not taken";
        EmulatedFaults unfired;
        unfired.stalls = {{99, 10}};
        EXPECT_EQ(stalling.UnfiredFaults(), unfired);
    }
}

TEST_F(EmulatedDeviceTest, RemovalKillsOpenHandlesEvenAfterItComesBack) {
    EmulatedDeviceConfig config;
    config.faults.unplugBeforeWrite = {2};
    Start(config);
    EXPECT_TRUE(Send(Command(CMD_KEEP_ALIVE)));
    EXPECT_FALSE(Send(Command(CMD_KEEP_ALIVE)));
    EXPECT_FALSE(bus.InterfaceAt(0));
    device->Plug();
    EXPECT_FALSE(Send(Command(CMD_KEEP_ALIVE)));
    EXPECT_FALSE(handle->GetAttributes());
    OpenError error;
    auto fresh = bus.Open(*bus.InterfaceAt(0), error);
    ASSERT_TRUE(fresh);
    HidReport keepAlive{};
    SetCommandHeader(keepAlive, CMD_KEEP_ALIVE);
    EXPECT_TRUE(fresh->WriteReport(keepAlive, kWriteTimeoutMs));
}

TEST_F(EmulatedDeviceTest, FinishMakesTheBootloaderLeave) {
    Start({});
    EXPECT_TRUE(Send(Command(CMD_FINISH)));
    EXPECT_TRUE(device->Finished());
    EXPECT_FALSE(device->Present());
    EXPECT_FALSE(Send(Command(CMD_KEEP_ALIVE)));
}

}  // namespace
}  // namespace updater
