// The block-by-block update against the emulated device.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

#include "firmware/release_word.h"
#include "tests/support/update_rig.h"
#include "tests/support/update_sequence.h"

namespace updater {
namespace {

using testing::ExpectedReport;
using testing::ExpectedUpdateReports;
using testing::ReportKind;
using testing::UpdateRig;

template <class Profile>
std::uint32_t SumOfTable() {
    auto sums = Profile::Package().blockChecksums;
    return std::accumulate(sums.begin(), sums.end(), std::uint32_t{0});
}

template <class Profile>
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

template <class Profile>
class UpdateFirmwareTest : public ::testing::Test {
protected:
    // Identifies the device, then runs the update.
    static UpdateResult Run(UpdateRig<Profile>& rig) {
        EXPECT_EQ(rig.dlg.FindBootloaderDevice(), 1);
        return rig.dlg.UpdateFirmware(Profile::Package());
    }
};

using Profiles = ::testing::Types<ReceiverProfile, GamepadProfile>;
TYPED_TEST_SUITE(UpdateFirmwareTest, Profiles);

TYPED_TEST(UpdateFirmwareTest, FullUpdateFlashesTheImageAndVerifiesEveryBlock) {
    const auto& package = TypeParam::Package();
    UpdateRig<TypeParam> rig(package.fileRelease - 1);
    ASSERT_EQ(this->Run(rig), UpdateResult::kVerified);

    auto flash = rig.device->FlashImage();
    auto image = package.Image();
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin(), image.end()));
    EXPECT_EQ(g_CheckSum, SumOfTable<TypeParam>());
    EXPECT_EQ(g_DeviceRelease, package.fileRelease);
    EXPECT_TRUE(rig.device->Finished());

    auto boxes = rig.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "OK");
    EXPECT_EQ(boxes[0].text, SuccessText<TypeParam>(SumOfTable<TypeParam>(), package.fileRelease));

    EXPECT_EQ(rig.view.ProgressHigh(), TypeParam::kProgressRange);
    EXPECT_EQ(rig.view.ProgressPos(), TypeParam::kProgressRange);
    EXPECT_EQ(rig.view.Field(DialogField::kDeviceVersion), FormatRelease(package.fileRelease));
    EXPECT_EQ(rig.view.WaitDepth(), 0);
    // Finish goes out only after the user closed the success box.
    auto events = rig.view.Events();
    EXPECT_EQ(events.back().rfind("box OK", 0), 0u);
}

TYPED_TEST(UpdateFirmwareTest, SendsTheProfilesBlockOrderByteForByte) {
    const auto& package = TypeParam::Package();
    UpdateRig<TypeParam> rig(0x0100);
    ASSERT_EQ(this->Run(rig), UpdateResult::kVerified);

    auto sent = rig.OutputReports();
    auto expected = ExpectedUpdateReports<TypeParam>();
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

TYPED_TEST(UpdateFirmwareTest, TraceHasTheDocumentedNumberOfFlashingReports) {
    UpdateRig<TypeParam> rig(0x0100);
    ASSERT_EQ(this->Run(rig), UpdateResult::kVerified);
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
        rig.view.shiftDown = c.shift;
        EXPECT_EQ(this->Run(rig), c.result);
        if (c.result == UpdateResult::kDowngradeRefused) {
            auto boxes = rig.view.Boxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Error");
            EXPECT_EQ(boxes[0].text, "Device version is higher than File version\nCan't be Updated!");
            EXPECT_EQ(rig.device->OutputReports(), 2u);  // the two identity queries, nothing more
            EXPECT_EQ(rig.view.WaitDepth(), 0);
            EXPECT_EQ(rig.view.ProgressPos(), 0);
        } else {
            EXPECT_TRUE(rig.device->Finished());
        }
    }
}

// Every output report of the update fails in turn: the failure shows the
// message of its step, nothing more reaches the device, and no finish.
TYPED_TEST(UpdateFirmwareTest, EveryFailedWriteEndsTheUpdateWithItsMessage) {
    auto expected = ExpectedUpdateReports<TypeParam>();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto failing = static_cast<std::uint32_t>(i + 2);  // write 1 is identification
        EmulatedFaults faults;
        faults.failWriteAt = {failing};
        UpdateRig<TypeParam> rig(0x0100, faults);
        UpdateResult result = this->Run(rig);
        const char* message = testing::MessageForFailedWrite(expected[i]);
        auto boxes = rig.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << "report " << i;
        if (!message) {  // the finish command: its failure is ignored
            EXPECT_EQ(result, UpdateResult::kVerified);
            continue;
        }
        ASSERT_EQ(result, UpdateResult::kFailed) << "report " << i;
        ASSERT_EQ(boxes[0].caption, "Error");
        ASSERT_EQ(boxes[0].text, message) << "report " << i;
        ASSERT_EQ(rig.device->OutputReports(), failing) << "sent after the failure, report " << i;
        ASSERT_FALSE(rig.device->Finished());
        ASSERT_EQ(rig.view.WaitDepth(), 0);
    }
}

// Two blank blocks have the same checksum: a checksum that could not be read
// must not be taken from the previous reply.
TYPED_TEST(UpdateFirmwareTest, AnUnreadChecksumIsAnErrorEvenWhenTheStaleOneWouldMatch) {
    auto expected = ExpectedUpdateReports<TypeParam>();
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
        ASSERT_EQ(rig.dlg.FindBootloaderDevice(), 1);
        auto start = rig.clock.NowMs();
        EXPECT_EQ(rig.dlg.UpdateFirmware(TypeParam::Package()), UpdateResult::kFailed);
        EXPECT_EQ(rig.clock.NowMs() - start, silent ? kReadTimeoutMs : 0u);
        auto boxes = rig.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Device Checksum Read error!");
        EXPECT_EQ(rig.device->OutputReports(), index + 2);
        EXPECT_FALSE(rig.device->Finished());
    }
}

TYPED_TEST(UpdateFirmwareTest, AWrongChecksumStopsAtThatBlock) {
    for (std::uint32_t block : {0u, 5u, static_cast<std::uint32_t>(TypeParam::kBlockCount - 1)}) {
        EmulatedFaults faults;
        faults.wrongChecksumBlock = {block};
        UpdateRig<TypeParam> rig(0x0100, faults);
        EXPECT_EQ(this->Run(rig), UpdateResult::kFailed);
        auto boxes = rig.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Checksum error!");
        // The checksum command was the last report sent.
        auto sent = rig.OutputReports();
        EXPECT_TRUE(IsCommandHeader(sent.back(), CMD_READ_CHECKSUM));
        EXPECT_EQ(LoadLe32(sent.back(), 5), FlashAddressOfBlock(block));
        EXPECT_FALSE(rig.device->Finished());
        EXPECT_EQ(rig.view.WaitDepth(), 0);
    }
}

// Replies to erase and write are read but not examined: losing one costs a
// read time limit and nothing else.
TYPED_TEST(UpdateFirmwareTest, LostEraseAndWriteRepliesAreNotErrors) {
    auto expected = ExpectedUpdateReports<TypeParam>();
    for (ReportKind kind : {ReportKind::kErase, ReportKind::kWrite}) {
        std::size_t index = 0;
        for (std::size_t i = 0; i < expected.size() && !index; ++i)
            if (expected[i].kind == kind) index = i;
        EmulatedFaults faults;
        faults.silentReadAt.insert(ReadNumberAfter(expected, index));
        UpdateRig<TypeParam> rig(0x0100, faults);
        ASSERT_EQ(rig.dlg.FindBootloaderDevice(), 1);
        auto start = rig.clock.NowMs();
        EXPECT_EQ(rig.dlg.UpdateFirmware(TypeParam::Package()), UpdateResult::kVerified);
        EXPECT_EQ(rig.clock.NowMs() - start, kReadTimeoutMs);
    }
}

TYPED_TEST(UpdateFirmwareTest, ARemovedDeviceEndsTheUpdateWithoutHanging) {
    for (std::uint32_t before : {3u, 40u, 200u}) {
        EmulatedFaults faults;
        faults.unplugBeforeWrite = {before};
        UpdateRig<TypeParam> rig(0x0100, faults);
        EXPECT_EQ(this->Run(rig), UpdateResult::kFailed);
        EXPECT_EQ(rig.view.Boxes().size(), 1u);
        EXPECT_EQ(rig.device->OutputReports(), before);
        EXPECT_FALSE(rig.device->Finished());
    }
}

// Stands in for a real bus: same devices, but none of them says it is emulated.
class RealLookingBus final : public HidBus {
public:
    explicit RealLookingBus(HidBus& inner) : m_inner(inner) {}
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override { return m_inner.InterfaceAt(index); }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        auto inner = m_inner.Open(info, error);
        if (!inner) return nullptr;
        return std::make_unique<Real>(std::move(inner));
    }

private:
    struct Real final : HidDevice {
        explicit Real(HidDeviceHandle d) : inner(std::move(d)) {}
        std::optional<HidIds> GetAttributes() override { return inner->GetAttributes(); }
        bool WriteReport(const HidReport& r) override { return inner->WriteReport(r); }
        bool ReadReport(HidReport& r, std::uint32_t t) override { return inner->ReadReport(r, t); }
        bool GetIndexedString(std::uint32_t i, std::span<std::uint8_t> b) override { return inner->GetIndexedString(i, b); }
        HidDeviceHandle inner;
    };
    HidBus& m_inner;
};

TYPED_TEST(UpdateFirmwareTest, SampleFirmwareIsNeverFlashedIntoARealProduct) {
    UpdateRig<TypeParam> emulated(0x0100);
    RealLookingBus bus(emulated.bus);
    CUpdateFirmwareDlg<TypeParam> dlg{{bus, emulated.clock, emulated.view}};
    ASSERT_EQ(dlg.FindBootloaderDevice(), 1);
    const bool refuses = TypeParam::Package().isSample && !UPDATER_SAMPLE_ON_DEVICES;
    if (!refuses) GTEST_SKIP() << "this build may flash its firmware into real devices";
    EXPECT_EQ(dlg.UpdateFirmware(TypeParam::Package()), UpdateResult::kSampleRefused);
    auto boxes = emulated.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, kMsgSampleRefused);
    EXPECT_EQ(emulated.device->OutputReports(), 1u);  // identification only
}

}  // namespace
}  // namespace updater
