// Recognition of the receiver in application mode: the table of identities
// and FindApplicationDevice.
#include <gtest/gtest.h>

#include "bootentry/app_mode_ids.h"
#include "tests/support/app_mode_rig.h"

namespace updater {
namespace {

using testing::AppModeConfig;
using testing::AppModeRig;

TEST(AppModeIds, ADeviceListedTwiceMatchesAtItsFirstRow) {
    EXPECT_EQ(MatchAppModeIds({0x2F24, 0x0052}), 0u);
    EXPECT_EQ(MatchAppModeIds({0x05AC, 0x061C}), 3u);  // again at 5
    EXPECT_EQ(MatchAppModeIds({0x045E, 0x028E}), 7u);  // again at 10 and 13
    EXPECT_EQ(MatchAppModeIds({0x11C0, 0x5500}), 8u);  // again at 14
    EXPECT_EQ(MatchAppModeIds({0x11C1, 0x9103}), 12u);
    static_assert(MatchAppModeIds({0x2F24, 0x0052}) == 0u);  // usable at compile time
}

TEST(AppModeIds, DevicesNotInTheTableDoNotMatch) {
    EXPECT_FALSE(MatchAppModeIds({0x0079, 0x1836}));  // the bootloader itself
    EXPECT_FALSE(MatchAppModeIds({0x2F24, 0x0051}));
    EXPECT_FALSE(MatchAppModeIds({0x0079, 0x181D}));
    EXPECT_FALSE(MatchAppModeIds({0x028E, 0x045E}));  // vendor and product swapped
    EXPECT_FALSE(MatchAppModeIds({0x0000, 0x0000}));
    EXPECT_FALSE(MatchAppModeIds({0x046D, 0xC52B}));
}

struct ScanCase {
    const char* name;
    bool idsAtEnumeration;
    std::vector<HidIds> foreign;         // present before the receiver
    std::optional<HidIds> receiverIds;   // none: no receiver present
    bool found;
    std::size_t foreignOpens;            // opened only to read their ids
};

class FindApplicationDeviceTest : public ::testing::TestWithParam<ScanCase> {};

// Found means: held open, nothing sent to it. Foreign devices are never sent
// anything, and where the enumeration tells their ids, never even opened.
TEST_P(FindApplicationDeviceTest, FindsOnlyATableIdentityAndTouchesNothingElse) {
    const ScanCase& c = GetParam();
    testing::FakeClock clock;
    EmulatedHidBus bus(c.idsAtEnumeration);
    for (HidIds ids : c.foreign) bus.AddForeign({ids});
    std::shared_ptr<EmulatedDevice> receiver;
    if (c.receiverIds) {
        receiver = std::make_shared<EmulatedDevice>(clock, AppModeConfig(0x0100, *c.receiverIds));
        bus.AddDevice(receiver);
    }
    ScanReport report;
    HidDeviceHandle device = FindApplicationDevice(bus, &report);
    EXPECT_EQ(device != nullptr, c.found);
    EXPECT_EQ(bus.ForeignOpens(), c.foreignOpens);
    EXPECT_EQ(bus.ForeignWrites(), 0u);
    EXPECT_EQ(bus.Enumerations(), 1u);
    if (receiver) {
        EXPECT_EQ(receiver->LiveHandles(), c.found ? 1u : 0u);
        EXPECT_EQ(receiver->OutputReports(), 0u);
        ASSERT_FALSE(report.examined.empty());
        EXPECT_EQ(report.examined.back().matched, c.found);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindApplicationDeviceTest,
    ::testing::Values(
        ScanCase{"Receiver", true, {}, HidIds{0x2F24, 0x0052}, true, 0},
        ScanCase{"UnderARepeatedIdentity", true, {}, HidIds{0x045E, 0x028E}, true, 0},
        ScanCase{"AfterAForeignDevice", true, {{0x046D, 0xC52B}}, HidIds{0x2F24, 0x0052}, true, 0},
        ScanCase{"OnlyForeignAndABootloader", true, {{0x046D, 0xC52B}, {0x0079, 0x1836}}, std::nullopt, false, 0},
        ScanCase{"ForeignWithoutIdsAtEnumeration", false, {{0x046D, 0xC52B}}, std::nullopt, false, 1},
        ScanCase{"ReceiverWithoutIdsAtEnumeration", false, {{0x046D, 0xC52B}}, HidIds{0x2F24, 0x0053}, true, 1},
        ScanCase{"NothingPresent", true, {}, std::nullopt, false, 0}),
    [](const ::testing::TestParamInfo<ScanCase>& param) { return std::string(param.param.name); });

TEST(FindApplicationDevice, FindsEveryIdentityOfTheTable) {
    for (HidIds ids : AppModeIds) {
        AppModeRig rig({}, AppModeConfig(0x0100, ids));
        EXPECT_TRUE(rig.FindApp()) << std::hex << ids.vendorId << ":" << ids.productId;
    }
}

// The receiver in application mode is no bootloader: the bootloader search
// passes it by without a word.
TEST(FindApplicationDevice, TheBootloaderSearchLeavesAnApplicationModeReceiverAlone) {
    for (bool idsAtEnumeration : {true, false}) {
        AppModeRig rig({}, AppModeConfig(), idsAtEnumeration);
        EXPECT_FALSE(rig.FindBoot());
        EXPECT_EQ(rig.device->OutputReports(), 0u);
        EXPECT_EQ(rig.device->LiveHandles(), 0u);
    }
}

}  // namespace
}  // namespace updater
