// The block-by-block update against the emulated device.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <utility>

#include "firmware/release_word.h"
#include "emulated/looks_real_hid_bus.h"
#include "tests/support/update_rig.h"
#include "tests/support/update_sequence.h"
#include "update/update_messages.h"

namespace updater {
namespace {

using testing::ExpectedReport;
using testing::ExpectedUpdateReports;
using testing::ReportKind;
using testing::GamepadProduct;
using testing::ReceiverProduct;
using testing::UpdateRig;

template <class Profile>
std::uint32_t SumOfTable() {
    auto sums = Profile::Package().blockChecksums;
    return std::accumulate(sums.begin(), sums.end(), std::uint32_t{0});
}

std::string SuccessText(std::uint32_t checksum, std::uint32_t release) {
    char text[96];
    std::snprintf(text, sizeof text, "Update and Verify OK!\nCheckSum:0x%08X\nRelease:0x%04X",
                  static_cast<unsigned>(checksum), static_cast<unsigned>(release));
    return text;
}

// 1-based number of the read that follows expected report `index`
// (identification's read is read 1).
std::uint32_t ReadNumberAfter(const std::vector<ExpectedReport>& expected, std::size_t index) {
    std::uint32_t reads = 1;
    for (std::size_t i = 0; i <= index; ++i)
        if (testing::ExpectsReply(expected[i].kind)) ++reads;
    return reads;
}

// Index of the first expected report of `kind`.
std::size_t FirstOfKind(const std::vector<ExpectedReport>& expected, ReportKind kind) {
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i].kind == kind) return i;
    return expected.size();
}

template <class Product>
class UpdateFirmwareTest : public ::testing::Test {
protected:
    static std::vector<testing::ExpectedReport> Expected() {
        return testing::ExpectedUpdateReports(Product::kBlockCount, Product::kProfile.heldBackBlock);
    }
};

using Profiles = ::testing::Types<ReceiverProduct, GamepadProduct>;
TYPED_TEST_SUITE(UpdateFirmwareTest, Profiles);

TYPED_TEST(UpdateFirmwareTest, FullUpdateFlashesTheImageAndVerifiesEveryBlock) {
    const auto& package = TypeParam::Package();
    UpdateRig<TypeParam> rig(package.fileRelease - 1);
    // Finish goes out only once the result was acknowledged.
    bool finishedWhileShown = true;
    rig.sink.onVerified = [&] { finishedWhileShown = rig.device->Finished(); };
    const UpdateOutcome outcome = rig.Update();
    ASSERT_EQ(outcome.Result(), UpdateResult::kVerified);

    auto flash = rig.device->FlashImage();
    auto image = package.Image();
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin(), image.end()));
    EXPECT_EQ(outcome.checksumTotal, SumOfTable<TypeParam>());
    EXPECT_EQ(outcome.releaseBefore, package.fileRelease - 1);
    EXPECT_EQ(outcome.releaseAfter, package.fileRelease);
    EXPECT_TRUE(outcome.finishSent);
    EXPECT_TRUE(rig.device->Finished());
    EXPECT_FALSE(finishedWhileShown);
    ASSERT_TRUE(rig.sink.verified);
    EXPECT_EQ(SuccessMessage(*rig.sink.verified), SuccessText(SumOfTable<TypeParam>(), package.fileRelease));

    EXPECT_EQ(rig.sink.progressRange, TypeParam::kProgressRange);
    EXPECT_EQ(rig.sink.progressPos, TypeParam::kProgressRange);
}

TYPED_TEST(UpdateFirmwareTest, SendsTheProfilesBlockOrderByteForByte) {
    const auto& package = TypeParam::Package();
    UpdateRig<TypeParam> rig(0x0100);
    ASSERT_EQ(rig.Update().Result(), UpdateResult::kVerified);

    auto sent = rig.OutputReports();
    auto expected = this->Expected();
    ASSERT_EQ(sent.size(), expected.size() + 1);  // + identification
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const HidReport& report = sent[i + 1];
        const ExpectedReport& want = expected[i];
        SCOPED_TRACE("report " + std::to_string(i));
        ASSERT_EQ(report[0], 0x00);
        switch (want.kind) {
        case ReportKind::kData: {
            auto data = package.DataReport(want.block, want.packet);
            ASSERT_TRUE(std::equal(data.begin(), data.end(), report.begin() + 1));
            break;
        }
        case ReportKind::kInfo: ASSERT_TRUE(IsCommandHeader(report, CMD_READ_INFO)); break;
        case ReportKind::kWrite: ASSERT_TRUE(IsCommandHeader(report, CMD_WRITE_PAGE)); break;
        case ReportKind::kFinish: ASSERT_TRUE(IsCommandHeader(report, CMD_FINISH)); break;
        case ReportKind::kErase:
        case ReportKind::kChecksum:
            ASSERT_TRUE(IsCommandHeader(report, want.kind == ReportKind::kErase ? CMD_ERASE_PAGE
                                                                                : CMD_READ_CHECKSUM));
            ASSERT_EQ(LoadLe32(report, 5), want.address);
            ASSERT_EQ(report[9], want.argument);
            break;
        }
        // Bytes a command does not set keep what the previous report left.
        if (want.kind != ReportKind::kData) {
            const std::size_t firstUnset = want.kind == ReportKind::kErase || want.kind == ReportKind::kChecksum ? 10 : 5;
            ASSERT_TRUE(std::equal(report.begin() + static_cast<std::ptrdiff_t>(firstUnset), report.end(),
                                   sent[i].begin() + static_cast<std::ptrdiff_t>(firstUnset)));
        }
    }
}

// The receiver's order, written out: its page at 0x5000 (block 28) is erased
// first with block byte 0, and programmed last. A wrong held-back block in
// the product registry fails here.
TEST(ReceiverUpdateTest, ErasesPage0x5000FirstAndProgramsBlock28Last) {
    UpdateRig<ReceiverProduct> rig(0x0100);
    ASSERT_EQ(rig.Update().Result(), UpdateResult::kVerified);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> erased;  // address, block byte
    for (const HidReport& report : rig.OutputReports())
        if (IsCommandHeader(report, CMD_ERASE_PAGE)) erased.emplace_back(LoadLe32(report, 5), report[9]);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> expected = {{0x5000, 0}};
    constexpr std::uint8_t kBlockOrder[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                            15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 28};
    for (std::uint8_t block : kBlockOrder) expected.emplace_back(0x1800u + block * 0x200u, block);
    EXPECT_EQ(erased, expected);
}

TYPED_TEST(UpdateFirmwareTest, FlashingSends587ReportsToTheReceiverAnd969ToTheGamepad) {
    UpdateRig<TypeParam> rig(0x0100);
    ASSERT_EQ(rig.Update().Result(), UpdateResult::kVerified);
    auto lines = rig.device->Trace().Lines();
    auto isOutput = [](const std::string& l) { return l.rfind("> ", 0) == 0; };
    auto opcodeIs = [](const std::string& l, const char* hex) { return l.compare(6, 2, hex) == 0; };
    std::size_t first = lines.size(), last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isOutput(lines[i])) continue;
        // Commands only: a data report of these images never starts with a5 ?? 5a.
        bool command = lines[i].compare(4, 2, "a5") == 0 && lines[i].compare(8, 2, "5a") == 0;
        if (command && opcodeIs(lines[i], "e3") && first == lines.size()) first = i;
        if (command && opcodeIs(lines[i], "e5")) last = i;
    }
    ASSERT_LT(first, last);
    auto count = std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(first),
                               lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, isOutput);
    EXPECT_EQ(count, TypeParam::kBlockCount == 30 ? 587 : 969);
}

TYPED_TEST(UpdateFirmwareTest, ReleaseGateRefusesOnlyANewerReleaseWithoutShift) {
    const std::uint32_t file = TypeParam::Package().fileRelease;
    const struct {
        std::uint32_t deviceRelease;
        bool shift;
        UpdateResult result;
    } cases[] = {
        {file, false, UpdateResult::kVerified},
        {file - 1, false, UpdateResult::kVerified},
        {file + 1, false, UpdateResult::kDowngradeRefused},
        {0xFF00, false, UpdateResult::kDowngradeRefused},
        {file + 1, true, UpdateResult::kVerified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatRelease(c.deviceRelease) + (c.shift ? " with Shift" : ""));
        UpdateRig<TypeParam> rig(c.deviceRelease);
        const UpdateOutcome outcome = rig.Update(c.shift);
        EXPECT_EQ(outcome.Result(), c.result);
        if (c.result == UpdateResult::kDowngradeRefused) {
            EXPECT_STREQ(MessageForStep(outcome.failedStep),
                         "Device version is higher than File version\nCan't be Updated!");
            EXPECT_EQ(rig.device->OutputReports(), 2u);  // the two identity queries, nothing more
            EXPECT_EQ(rig.sink.progressPos, 0);
            EXPECT_FALSE(outcome.flashingStarted);
        } else {
            EXPECT_TRUE(rig.device->Finished());
        }
    }
}

// The block whose page report `index` belongs to: the one the last erase
// named by its address (the held-back page's early window loads block 0's
// data into that page); none for the release queries.
std::optional<std::uint32_t> PageBeingFlashed(const std::vector<ExpectedReport>& expected, std::size_t index) {
    if (expected[index].kind == ReportKind::kInfo || expected[index].kind == ReportKind::kFinish) return std::nullopt;
    for (std::size_t i = index + 1; i-- > 0;)
        if (expected[i].kind == ReportKind::kErase) return expected[i].address / 512 - 12;
    return std::nullopt;
}

// Every output report of the update fails in turn: the failure shows the
// message of its step, nothing more reaches the device, and no finish.
TYPED_TEST(UpdateFirmwareTest, EveryFailedWriteEndsTheUpdateWithItsMessage) {
    auto expected = this->Expected();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto failing = static_cast<std::uint32_t>(i + 2);  // write 1 is identification
        EmulatedFaults faults;
        faults.failWriteAt = {failing};
        UpdateRig<TypeParam> rig(0x0100, faults);
        const UpdateOutcome outcome = rig.Update();
        const char* message = testing::MessageForFailedWrite(expected[i]);
        if (!message) {  // the finish command: its failure is ignored, and told
            EXPECT_EQ(outcome.Result(), UpdateResult::kVerified);
            EXPECT_FALSE(outcome.finishSent);
            continue;
        }
        ASSERT_EQ(outcome.Result(), UpdateResult::kFailed) << "report " << i;
        ASSERT_STREQ(MessageForStep(outcome.failedStep), message) << "report " << i;
        // The failure names the report as the device counted it, and its place.
        ASSERT_TRUE(outcome.failure) << "report " << i;
        EXPECT_EQ(outcome.failure->kind, DeviceErrorKind::kIo);
        EXPECT_EQ(outcome.failure->report, failing);
        EXPECT_EQ(outcome.failure->block, PageBeingFlashed(expected, i)) << "report " << i;
        EXPECT_EQ(outcome.failure->dataReport, expected[i].kind == ReportKind::kData
                                                   ? std::optional<std::uint32_t>(expected[i].packet + 1)
                                                   : std::nullopt);
        EXPECT_EQ(outcome.reportsPlanned, expected.size() + 1);
        ASSERT_EQ(rig.device->OutputReports(), failing) << "sent after the failure, report " << i;
        ASSERT_FALSE(rig.device->Finished());
        ASSERT_FALSE(rig.sink.verified);
        // Only the release query comes after the last block's checksum.
        ASSERT_EQ(outcome.blocksVerified, expected[i].lastInfo) << "report " << i;
    }
}

// A device that stops taking reports: the write gives up after its time
// limit and fails as a refused write does, at every kind of report.
TYPED_TEST(UpdateFirmwareTest, AWriteTheDeviceNeverTakesFailsAfterTheTimeLimit) {
    auto expected = this->Expected();
    std::vector<std::size_t> stalled;
    for (ReportKind kind : {ReportKind::kInfo, ReportKind::kErase, ReportKind::kData, ReportKind::kWrite,
                            ReportKind::kChecksum})
        stalled.push_back(FirstOfKind(expected, kind));
    stalled.push_back(expected.size() - 2);  // the release query after the last block
    for (std::size_t i : stalled) {
        SCOPED_TRACE("report " + std::to_string(i));
        EmulatedFaults faults;
        faults.stalls = {{static_cast<std::uint32_t>(i + 2), 600'000}};  // write 1 is identification
        UpdateRig<TypeParam> rig(0x0100, faults);
        const auto start = rig.clock.NowMs();
        const UpdateOutcome outcome = rig.Update();
        EXPECT_EQ(rig.clock.NowMs() - start, kWriteTimeoutMs);
        EXPECT_EQ(outcome.Result(), UpdateResult::kFailed);
        EXPECT_STREQ(MessageForStep(outcome.failedStep), testing::MessageForFailedWrite(expected[i]));
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, DeviceErrorKind::kTimedOut);
        EXPECT_EQ(outcome.failure->report, i + 2);
        EXPECT_EQ(rig.device->OutputReports(), i + 2) << "nothing after the write that timed out";
        EXPECT_EQ(outcome.blocksVerified, expected[i].lastInfo);
        EXPECT_FALSE(rig.device->Finished());
    }
}

// Two blank blocks have the same checksum: a checksum that could not be read
// must not be taken from the previous reply.
TYPED_TEST(UpdateFirmwareTest, AnUnreadChecksumIsAnErrorEvenWhenTheStaleOneWouldMatch) {
    auto expected = this->Expected();
    const std::uint32_t lastBlock = TypeParam::kBlockCount - 1;  // blank, like the one before it
    std::size_t index = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i].kind == ReportKind::kChecksum && expected[i].address == FlashAddressOfBlock(lastBlock))
            index = i;
    ASSERT_NE(index, 0u);
    for (bool silent : {false, true}) {
        EmulatedFaults faults;
        (silent ? faults.silentReadAt : faults.failReadAt).insert(ReadNumberAfter(expected, index));
        UpdateRig<TypeParam> rig(0x0100, faults);
        auto start = rig.clock.NowMs();
        const UpdateOutcome outcome = rig.Update();
        EXPECT_EQ(outcome.Result(), UpdateResult::kFailed);
        EXPECT_EQ(rig.clock.NowMs() - start, silent ? kReadTimeoutMs : 0u);
        EXPECT_STREQ(MessageForStep(outcome.failedStep), "Device Checksum Read error!");
        EXPECT_EQ(rig.device->OutputReports(), index + 2);
        EXPECT_FALSE(rig.device->Finished());
    }
}

TYPED_TEST(UpdateFirmwareTest, AWrongChecksumStopsAtThatBlock) {
    for (std::uint32_t block : {0u, 5u, static_cast<std::uint32_t>(TypeParam::kBlockCount - 1)}) {
        EmulatedFaults faults;
        faults.wrongChecksumBlock = {block};
        UpdateRig<TypeParam> rig(0x0100, faults);
        const UpdateOutcome outcome = rig.Update();
        EXPECT_EQ(outcome.Result(), UpdateResult::kFailed);
        EXPECT_STREQ(MessageForStep(outcome.failedStep), "Checksum error!");
        // The checksum command was the last report sent.
        auto sent = rig.OutputReports();
        EXPECT_TRUE(IsCommandHeader(sent.back(), CMD_READ_CHECKSUM));
        EXPECT_EQ(LoadLe32(sent.back(), 5), FlashAddressOfBlock(block));
        EXPECT_FALSE(rig.device->Finished());
    }
}

// Replies to erase and write are read but not examined: losing one costs a
// read time limit and nothing else.
TYPED_TEST(UpdateFirmwareTest, LostEraseAndWriteRepliesAreNotErrors) {
    auto expected = this->Expected();
    for (ReportKind kind : {ReportKind::kErase, ReportKind::kWrite}) {
        EmulatedFaults faults;
        faults.silentReadAt.insert(ReadNumberAfter(expected, FirstOfKind(expected, kind)));
        UpdateRig<TypeParam> rig(0x0100, faults);
        auto start = rig.clock.NowMs();
        EXPECT_EQ(rig.Update().Result(), UpdateResult::kVerified);
        EXPECT_EQ(rig.clock.NowMs() - start, kReadTimeoutMs);
    }
}

// A read that gives up while its reply is still on the way leaves that reply
// waiting: it is taken off before the next command, so every later read
// gets its own command's reply and the update verifies.
TYPED_TEST(UpdateFirmwareTest, ALateReplyIsDrainedBeforeTheNextCommand) {
    auto expected = this->Expected();
    for (ReportKind kind : {ReportKind::kErase, ReportKind::kWrite}) {
        EmulatedFaults faults;
        faults.failReadAt = {ReadNumberAfter(expected, FirstOfKind(expected, kind))};
        UpdateRig<TypeParam> rig(0x0100, faults);
        const UpdateOutcome outcome = rig.Update();
        EXPECT_EQ(outcome.Result(), UpdateResult::kVerified) << MessageForStep(outcome.failedStep);
        auto lines = rig.device->Trace().Lines();
        auto stale = std::find(lines.begin(), lines.end(), std::string("# ") + kStaleReplyComment);
        ASSERT_NE(stale, lines.end());
        EXPECT_EQ(std::prev(stale)->rfind("< ", 0), 0u);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("# ") + kStaleReplyComment), 1);
    }
}

TYPED_TEST(UpdateFirmwareTest, ARemovedDeviceEndsTheUpdateWithoutHanging) {
    for (std::uint32_t before : {3u, 40u, 200u}) {
        EmulatedFaults faults;
        faults.unplugBeforeWrite = {before};
        UpdateRig<TypeParam> rig(0x0100, faults);
        EXPECT_EQ(rig.Update().Result(), UpdateResult::kFailed);
        EXPECT_EQ(rig.device->OutputReports(), before);
        EXPECT_FALSE(rig.device->Finished());
    }
}

// The release read after flashing got no answer: the image is verified, but
// no release is claimed that was not read.
TYPED_TEST(UpdateFirmwareTest, AReleaseNotReadBackIsNotShownAsTheNewOne) {
    auto expected = this->Expected();
    EmulatedFaults faults;
    faults.failReadAt = {ReadNumberAfter(expected, expected.size() - 2)};  // the last CMD_READ_INFO
    UpdateRig<TypeParam> rig(0x0100, faults);
    const UpdateOutcome outcome = rig.Update();
    ASSERT_EQ(outcome.Result(), UpdateResult::kVerified);
    EXPECT_FALSE(outcome.releaseAfter);
    EXPECT_TRUE(outcome.finishSent);
    std::string expectedText = SuccessText(SumOfTable<TypeParam>(), 0);
    expectedText.replace(expectedText.rfind('\n') + 1, std::string::npos, "The release could not be read back.");
    EXPECT_EQ(SuccessMessage(outcome), expectedText);
}

// A stop "now" ends the update before its next report; "finish first"
// lets it run to its end.
TYPED_TEST(UpdateFirmwareTest, AStopNowEndsBeforeTheNextReportAndFinishFirstDoesNot) {
    for (StopStrength strength : {StopStrength::kNow, StopStrength::kFinishFirst}) {
        UpdateRig<TypeParam> rig(0x0100);
        StopSignal stop;
        std::size_t sentAtStop = 0;
        // Stop while the first verified block is being counted.
        struct Sink final : UpdateSink {
            std::function<void()> onFirstStep;
            int steps = 0;
            void ProgressStarted(int) override {}
            void ProgressStep() override {
                if (++steps == 1) onFirstStep();
            }
            void Verified(const UpdateOutcome&) override {}
        } sink;
        sink.onFirstStep = [&] {
            stop.Request(strength);
            sentAtStop = rig.device->OutputReports();
        };
        auto release = rig.Identify();
        ASSERT_TRUE(release);
        const UpdateOutcome outcome = UpdateFirmware(
            rig.link, {TypeParam::Package(), TypeParam::kProfile, *release, false}, sink, &stop);
        if (strength == StopStrength::kNow) {
            EXPECT_EQ(outcome.Result(), UpdateResult::kInterrupted);
            EXPECT_TRUE(outcome.flashingStarted);
            EXPECT_EQ(rig.device->OutputReports(), sentAtStop);
            EXPECT_FALSE(rig.device->Finished());
        } else {
            EXPECT_EQ(outcome.Result(), UpdateResult::kVerified);
            EXPECT_TRUE(rig.device->Finished());
        }
    }
}

TYPED_TEST(UpdateFirmwareTest, SampleFirmwareIsNeverFlashedIntoARealProduct) {
    UpdateRig<TypeParam> emulated(0x0100);
    LooksRealHidBus bus(emulated.bus);
    BootloaderLink link(bus);
    auto release = FindBootloaderDevice(link, TypeParam::kIdentityByte);
    ASSERT_TRUE(release);
    const auto& package = TypeParam::Package();
    if (package.MayChange(false)) GTEST_SKIP() << "this build may flash its firmware into real devices";
    const UpdateOutcome outcome =
        UpdateFirmware(link, {package, TypeParam::kProfile, *release, false}, emulated.sink);
    EXPECT_EQ(outcome.Result(), UpdateResult::kSampleRefused);
    EXPECT_STREQ(MessageForStep(outcome.failedStep), kMsgSampleRefused);
    EXPECT_EQ(emulated.device->OutputReports(), 1u);  // identification only
}

// What the keep-awake port saw: when each hold was taken and released, as
// the device's count of output reports and whether it had been told to finish.
struct SpanRecord {
    std::uint32_t takenAt = 0;
    std::optional<std::uint32_t> releasedAt;
    bool finishedAtRelease = false;
};

class RecordingKeepAwake final : public KeepAwake {
public:
    explicit RecordingKeepAwake(EmulatedDevice& device) : m_device(device) {}
    std::unique_ptr<AwakeHold> Hold() override {
        spans.push_back({static_cast<std::uint32_t>(m_device.OutputReports()), std::nullopt, false});
        return std::make_unique<Recorded>(*this, spans.size() - 1);
    }
    std::vector<SpanRecord> spans;

private:
    struct Recorded final : AwakeHold {
        Recorded(RecordingKeepAwake& owner, std::size_t index) : m_owner(owner), m_index(index) {}
        ~Recorded() override {
            SpanRecord& span = m_owner.spans[m_index];
            span.releasedAt = static_cast<std::uint32_t>(m_owner.m_device.OutputReports());
            span.finishedAtRelease = m_owner.m_device.Finished();
        }
        RecordingKeepAwake& m_owner;
        std::size_t m_index;
    };
    EmulatedDevice& m_device;
};

// The machine is kept on from the first erase to the end of the run, once,
// and let go on every way out: after the finish on success, at once on a
// failure or a stop, and never when nothing is flashed.
TYPED_TEST(UpdateFirmwareTest, TheMachineIsKeptOnFromTheFirstEraseToTheEndOfTheRun) {
    const auto expected = this->Expected();
    // Reports before the first erase, identification's query included.
    const auto beforeErase = static_cast<std::uint32_t>(FirstOfKind(expected, ReportKind::kErase) + 1);
    const auto midFlash = static_cast<std::uint32_t>(expected.size() / 2 + 1);
    const std::uint32_t file = TypeParam::Package().fileRelease;
    enum class End { kVerified, kFailedAtFirstErase, kFailedMidFlash, kStoppedMidFlash, kRefused };
    const struct {
        const char* name;
        End end;
    } cases[] = {
        {"verified", End::kVerified},
        {"failed at the first erase", End::kFailedAtFirstErase},
        {"failed mid-flash", End::kFailedMidFlash},
        {"stopped mid-flash", End::kStoppedMidFlash},
        {"downgrade refused", End::kRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedFaults faults;
        if (c.end == End::kFailedAtFirstErase) faults.failWriteAt = {beforeErase + 1};
        if (c.end == End::kFailedMidFlash) faults.failWriteAt = {midFlash};
        UpdateRig<TypeParam> rig(c.end == End::kRefused ? file + 1 : file - 1, faults);
        RecordingKeepAwake keepAwake(*rig.device);
        StopSignal stop;
        struct Sink final : UpdateSink {
            std::function<void()> onFirstStep;
            void ProgressStarted(int) override {}
            void ProgressStep() override {
                if (onFirstStep) std::exchange(onFirstStep, nullptr)();
            }
            void Verified(const UpdateOutcome&) override {}
        } sink;
        if (c.end == End::kStoppedMidFlash) sink.onFirstStep = [&] { stop.Request(StopStrength::kNow); };
        const auto release = rig.Identify();
        ASSERT_TRUE(release);
        const UpdateOutcome outcome = UpdateFirmware(
            rig.link, {TypeParam::Package(), TypeParam::kProfile, *release, false, &keepAwake}, sink, &stop);
        const auto sent = static_cast<std::uint32_t>(rig.device->OutputReports());
        if (c.end == End::kRefused) {
            EXPECT_EQ(outcome.Result(), UpdateResult::kDowngradeRefused);
            EXPECT_TRUE(keepAwake.spans.empty());
            continue;
        }
        ASSERT_EQ(keepAwake.spans.size(), 1u);
        const SpanRecord& span = keepAwake.spans.front();
        EXPECT_EQ(span.takenAt, beforeErase);
        ASSERT_TRUE(span.releasedAt);
        EXPECT_EQ(*span.releasedAt, sent);  // nothing went out after the release
        EXPECT_EQ(span.finishedAtRelease, c.end == End::kVerified);
        switch (c.end) {
        case End::kVerified: EXPECT_EQ(outcome.Result(), UpdateResult::kVerified); break;
        case End::kStoppedMidFlash: EXPECT_EQ(outcome.Result(), UpdateResult::kInterrupted); break;
        case End::kFailedAtFirstErase:
        case End::kFailedMidFlash: EXPECT_EQ(outcome.Result(), UpdateResult::kFailed); break;
        case End::kRefused: break;
        }
    }
}

}  // namespace
}  // namespace updater
