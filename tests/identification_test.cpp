// Finding and identifying the bootloader of the program's own product.
#include <gtest/gtest.h>

#include "tests/support/update_rig.h"

namespace updater {
namespace {

using testing::DeviceConfigFor;
using testing::FakeClock;
using testing::GamepadProduct;
using testing::OtherIdentityByte;
using testing::ReceiverProduct;

// Runs a real bootloader scan over an emulated HID bus, once for each product profile. Tests add
// devices, call Find, then check the release returned, whether the link is open and how many
// handles each device still has.
template <class Profile>
class IdentificationTest : public ::testing::Test {
protected:
    // Passes the scan's result straight on: the release of the matched bootloader, or empty when
    // none matched. The link keeps its state between calls, so a second Find starts with whatever
    // handle the first one left.
    std::optional<std::uint32_t> Find(ScanReport* report = nullptr) {
        return FindBootloaderDevice(link, Profile::kIdentityByte, nullptr, report);
    }

    // The caller shares ownership with the bus, so a test can still ask the device about its
    // handles and trace after the scan.
    std::shared_ptr<EmulatedDevice> AddDevice(std::uint8_t identity, std::uint32_t release,
                                              EmulatedFaults faults = {}, std::uint8_t high = 0) {
        auto config = DeviceConfigFor<Profile>(release, faults);
        // Starts from the profile's own settings and replaces only the identity, so a device
        // posing as the other product differs in nothing else.
        config.identityByte = identity;
        config.identityHighByte = high;
        auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        bus.AddDevice(device);
        return device;
    }

    // The order of declaration matters: the link is built on the bus and the devices use the
    // clock, so the link is destroyed first and the clock last.
    FakeClock clock;
    EmulatedHidBus bus;
    BootloaderLink link{bus};
};

using Profiles = ::testing::Types<ReceiverProduct, GamepadProduct>;
// Each typed test runs for both products, so the own and the other identity change roles between
// runs.
TYPED_TEST_SUITE(IdentificationTest, Profiles);

TYPED_TEST(IdentificationTest, FindsItsOwnBootloaderAndReadsItsRelease) {
    auto device = this->AddDevice(TypeParam::kIdentityByte, 0x0109);
    EXPECT_EQ(this->Find(), 0x0109u);
    EXPECT_TRUE(this->link.IsOpen());
    // Success leaves exactly one handle open, the one the link holds for the work that follows.
    EXPECT_EQ(device->LiveHandles(), 1u);
    // One identity query: header A5 E1 5A 1E.
    auto lines = device->Trace().Lines();
    ASSERT_GE(lines.size(), 2u);
    // Twelve characters: the direction mark and a space, then five bytes in hex, a leading 00 and
    // the four header bytes.
    EXPECT_EQ(lines[0].substr(0, 12), "> 00a5e15a1e");
    EXPECT_EQ(lines[1].substr(0, 2), "< ");
}

TYPED_TEST(IdentificationTest, SkipsTheOtherProductAndWrongRepliesThenFindsItsOwn) {
    auto other = this->AddDevice(OtherIdentityByte<TypeParam>(), 0x0200);
    // The low byte is right and only the high byte differs, so comparing the low byte alone would
    // wrongly accept this device and return 0x0300.
    auto highByte = this->AddDevice(TypeParam::kIdentityByte, 0x0300, {}, /*high=*/0x01);
    auto own = this->AddDevice(TypeParam::kIdentityByte, 0x0107);
    EXPECT_EQ(this->Find(), 0x0107u);  // the rejected ones left no release behind
    EXPECT_EQ(other->LiveHandles(), 0u);
    EXPECT_EQ(highByte->LiveHandles(), 0u);
    EXPECT_EQ(own->LiveHandles(), 1u);
}

TYPED_TEST(IdentificationTest, RejectsTheOtherProductWhenItIsTheOnlyOne) {
    auto other = this->AddDevice(OtherIdentityByte<TypeParam>(), 0x0200);
    EXPECT_FALSE(this->Find());
    EXPECT_FALSE(this->link.IsOpen());
    EXPECT_EQ(other->LiveHandles(), 0u);
}

// Both products' bootloaders share 0079:1836: a reply that cannot be read
// does not tell which product it is.
TYPED_TEST(IdentificationTest, AnUnreadReplyIsNotAnIdentification) {
    EmulatedFaults failed;
    // Fault positions count from 1, so this fails the first read, the reply to the identity query.
    // The identity itself is right; only the missing answer can cause the refusal.
    failed.failReadAt = {1};
    auto device = this->AddDevice(TypeParam::kIdentityByte, 0x0105, failed);
    EXPECT_FALSE(this->Find());
    EXPECT_EQ(device->LiveHandles(), 0u);
}

// A bootloader passed over is kept in the report with what it answered,
// or with the error that left its query unanswered: which report, which
// half of the exchange, what kind.
TYPED_TEST(IdentificationTest, APassedOverBootloaderKeepsItsAnswerOrWhyThereWasNone) {
    using Points = std::set<std::uint32_t> EmulatedFaults::*;
    // A pointer to a member lets each row name the fault set it fills, so one loop body serves
    // write, unplug and read faults alike.
    const struct {
        const char* what;
        Points fault;  // null: the other product answers
        std::optional<DeviceErrorKind> kind;
        // Which half of the exchange failed: false for the write of the query, true for the read
        // of its reply.
        bool reply;
    } cases[] = {
        {"the other product", nullptr, std::nullopt, false},
        {"a failed write", &EmulatedFaults::failWriteAt, DeviceErrorKind::kIo, false},
        {"removed before the query", &EmulatedFaults::unplugBeforeWrite, DeviceErrorKind::kRemoved, false},
        {"a failed read", &EmulatedFaults::failReadAt, DeviceErrorKind::kIo, true},
        {"no reply", &EmulatedFaults::silentReadAt, DeviceErrorKind::kTimedOut, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmulatedFaults faults;
        // A null member pointer tests false, so the first row injects no fault and gets the other
        // product's identity below instead.
        if (c.fault) (faults.*c.fault).insert(1);
        // A bus of its own each: one bootloader, found at emulated:0.
        FakeClock caseClock;
        EmulatedHidBus caseBus;
        BootloaderLink caseLink{caseBus};
        auto config = DeviceConfigFor<TypeParam>(0x0105, faults);
        if (!c.fault) config.identityByte = OtherIdentityByte<TypeParam>();
        caseBus.AddDevice(std::make_shared<EmulatedDevice>(caseClock, std::move(config)));
        ScanReport report;
        EXPECT_FALSE(FindBootloaderDevice(caseLink, TypeParam::kIdentityByte, nullptr, &report));
        ASSERT_EQ(report.refused.size(), 1u);
        const auto& refused = report.refused[0];
        EXPECT_EQ(refused.path, "emulated:0");
        // An answer and an error exclude each other: a device that replied has an identity and no
        // error, one that did not has an error and no identity.
        if (!c.kind) {
            EXPECT_EQ(refused.identity, OtherIdentityByte<TypeParam>());
            EXPECT_FALSE(refused.error);
            continue;
        }
        EXPECT_FALSE(refused.identity);
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->kind, *c.kind);
        EXPECT_EQ(refused.error->reply, c.reply);
        EXPECT_EQ(refused.error->report, 1u);
    }
}

TYPED_TEST(IdentificationTest, ASilentDeviceCostsOneReadTimeLimit) {
    EmulatedFaults silent;
    silent.silentReadAt = {1};
    this->AddDevice(TypeParam::kIdentityByte, 0x0105, silent);
    auto start = this->clock.NowMs();
    EXPECT_FALSE(this->Find());
    // Exact equality on the fake clock: a second attempt at the query would add another time limit
    // and fail here.
    EXPECT_EQ(this->clock.NowMs() - start, kReadTimeoutMs);
}

TYPED_TEST(IdentificationTest, ReleasesTheHeldHandleBeforeANewScan) {
    auto device = this->AddDevice(TypeParam::kIdentityByte, 0x0105);
    ASSERT_TRUE(this->Find());
    ASSERT_TRUE(this->Find());
    // Two opens but one live handle: the second scan opened the device afresh and the first handle
    // was closed, not leaked.
    EXPECT_EQ(device->OpenCount(), 2u);
    EXPECT_EQ(device->LiveHandles(), 1u);
    device->Unplug();
    // A scan that fails after an earlier success must leave the link closed, not holding the
    // handle of the unplugged device.
    EXPECT_FALSE(this->Find());
    EXPECT_FALSE(this->link.IsOpen());
    EXPECT_EQ(device->LiveHandles(), 0u);
}

TYPED_TEST(IdentificationTest, NoDevicesLeavesTheMemberNull) {
    EXPECT_FALSE(this->Find());
    EXPECT_FALSE(this->link.IsOpen());
}

TYPED_TEST(IdentificationTest, UnopenableInterfacesAreSkippedAndReported) {
    // Both interfaces carry the bootloader's ids, so they are candidates the scan tries to open,
    // and each refuses for a different reason.
    this->bus.AddForeign({{kBootloaderVendorId, kBootloaderProductId}, OpenErrorKind::kPermissionDenied});
    this->bus.AddForeign({{kBootloaderVendorId, kBootloaderProductId}, OpenErrorKind::kBusy});
    auto own = this->AddDevice(TypeParam::kIdentityByte, 0x0105);
    ScanReport report;
    EXPECT_TRUE(this->Find(&report));
    EXPECT_EQ(own->LiveHandles(), 1u);
    ASSERT_EQ(report.unopened.size(), 2u);
    // The permission problem stays in the report even though a later device matched.
    EXPECT_TRUE(report.PermissionDenied());
    ASSERT_EQ(report.examined.size(), 3u);
    EXPECT_TRUE(report.examined[2].matched);
}

TEST(DeviceScan, NeverOpensForeignDevicesWhoseIdsTheEnumerationTells) {
    EmulatedHidBus bus(/*idsAtEnumeration=*/true);
    // Ids 046D:C000 to 046D:C01F, none of them the bootloader's. The cast is needed because the
    // sum is an int, which braces would not narrow.
    for (std::uint16_t i = 0; i < 32; ++i) bus.AddForeign({{0x046D, static_cast<std::uint16_t>(0xC000 + i)}});
    BootloaderLink link(bus);
    ScanReport report;
    EXPECT_FALSE(FindBootloaderDevice(link, ReceiverProduct::kIdentityByte, nullptr, &report));
    EXPECT_EQ(bus.ForeignOpens(), 0u);
    EXPECT_EQ(bus.Enumerations(), 1u);
    // Enumerated by the bootloader's ids, the foreign ones are not even listed.
    EXPECT_TRUE(report.examined.empty());
    // A listing of everything present sees every interface and opens none
    // of the foreign ones.
    DeviceMatch listing;
    listing.ids = kBootloaderIds;
    listing.collectAll = true;
    // A fresh report, so the 32 entries counted below come from this scan alone.
    ScanReport all;
    EXPECT_FALSE(ScanForDevice(bus, link.Handle(), listing, &all));
    EXPECT_EQ(all.examined.size(), 32u);
    // The count runs over the bus's whole life, so zero here covers both scans.
    EXPECT_EQ(bus.ForeignOpens(), 0u);
}

// Where the ids need an open handle, every interface is opened in turn;
// foreign ones and those whose ids can't be read are closed unspoken to.
TEST(DeviceScan, WithoutEnumeratedIdsOpensEachInterfaceButTalksOnlyToMatches) {
    FakeClock clock;
    EmulatedHidBus bus(/*idsAtEnumeration=*/false);
    bus.AddForeign({{0x046D, 0xC077}});
    // Its ids would match if they could be read; since reading them fails, it must be passed over.
    bus.AddForeign({{kBootloaderVendorId, kBootloaderProductId}, OpenErrorKind::kNone, /*attributesFail=*/true});
    bus.AddForeign({{0x845E, 0x0001}, OpenErrorKind::kBusy});
    auto config = DeviceConfigFor<GamepadProduct>(0x0120);
    auto device = std::make_shared<EmulatedDevice>(clock, config);
    bus.AddDevice(device);
    BootloaderLink link(bus);
    ScanReport report;
    EXPECT_EQ(FindBootloaderDevice(link, GamepadProduct::kIdentityByte, nullptr, &report), 0x0120u);
    // The busy interface counts too: the figure is of attempts to open, not of successes.
    EXPECT_EQ(bus.ForeignOpens(), 3u);
    EXPECT_EQ(bus.ForeignWrites(), 0u);
    // Entries follow the order in which the interfaces were added, which the indices below rely
    // on.
    ASSERT_EQ(report.examined.size(), 4u);
    EXPECT_EQ(report.examined[0].ids, (HidIds{0x046D, 0xC077}));
    EXPECT_FALSE(report.examined[1].ids);
    EXPECT_FALSE(report.examined[2].opened);
    EXPECT_TRUE(report.examined[3].matched);
}

}  // namespace
}  // namespace updater
