// Recognition of the receiver in application mode: the table of identities
// and FindApplicationDevice.
#include <gtest/gtest.h>

#include "bootentry/app_mode_ids.h"
#include "tests/support/app_mode_rig.h"

namespace updater {
namespace {

using testing::AppModeConfig;
using testing::AppModeRig;

TEST(AppModeIds, HoldsTheFifteenRowsInOrderWithTheRepeats) {
    const HidIds expected[15] = {
        {0x2F24, 0x0052}, {0x2F24, 0x0053}, {0x0079, 0x181C}, {0x05AC, 0x061C}, {0x2F24, 0x0050},
        {0x05AC, 0x061C}, {0x11C1, 0x9101}, {0x045E, 0x028E}, {0x11C0, 0x5500}, {0x20BC, 0x2282},
        {0x045E, 0x028E}, {0x20BC, 0x5500}, {0x11C1, 0x9103}, {0x045E, 0x028E}, {0x11C0, 0x5500},
    };
    ASSERT_EQ(AppModeIds.size(), 15u);
    for (std::size_t row = 0; row < 15; ++row) EXPECT_EQ(AppModeIds[row], expected[row]) << row;
}

TEST(AppModeIds, ADeviceListedTwiceMatchesAtItsFirstRow) {
    EXPECT_EQ(MatchAppModeIds({0x05AC, 0x061C}), 3u);  // again at 5
    EXPECT_EQ(MatchAppModeIds({0x045E, 0x028E}), 7u);  // again at 10 and 13
    EXPECT_EQ(MatchAppModeIds({0x11C0, 0x5500}), 8u);  // again at 14
    // Every row is decided by the first equal one; the repeats never decide.
    for (std::size_t row = 0; row < AppModeIds.size(); ++row) {
        auto matched = MatchAppModeIds(AppModeIds[row]);
        ASSERT_TRUE(matched);
        EXPECT_LE(*matched, row);
        EXPECT_EQ(AppModeIds[*matched], AppModeIds[row]);
        for (std::size_t earlier = 0; earlier < *matched; ++earlier)
            EXPECT_FALSE(AppModeIds[earlier] == AppModeIds[row]);
        if (row == 5 || row == 10 || row == 13 || row == 14) {
            EXPECT_LT(*matched, row);
        }
    }
    static_assert(MatchAppModeIds({0x2F24, 0x0052}) == 0u);  // usable at compile time
}

TEST(AppModeIds, DevicesNotInTheTableDoNotMatch) {
    EXPECT_FALSE(MatchAppModeIds({0x0079, 0x1836}));  // the bootloader itself
    EXPECT_FALSE(MatchAppModeIds({0x2F24, 0x0051}));
    EXPECT_FALSE(MatchAppModeIds({0x0079, 0x181D}));
    EXPECT_FALSE(MatchAppModeIds({0x028E, 0x045E}));  // vendor and product swapped
    EXPECT_FALSE(MatchAppModeIds({0x0000, 0x0000}));
    EXPECT_FALSE(IsAppModeId({0x046D, 0xC52B}));
}

TEST(FindApplicationDevice, FindsTheReceiverAndHoldsItsHandle) {
    AppModeRig rig;
    ScanReport report;
    EXPECT_EQ(rig.dlg.FindApplicationDevice(&report), 1);
    EXPECT_TRUE(rig.dlg.m_hAppDevice);
    EXPECT_FALSE(rig.dlg.m_hBootDevice);
    EXPECT_EQ(rig.device->LiveHandles(), 1u);
    ASSERT_EQ(report.examined.size(), 1u);
    EXPECT_TRUE(report.examined[0].matched);
    EXPECT_EQ(report.examined[0].ids, (HidIds{0x2F24, 0x0052}));
    // Finding it sends it nothing.
    EXPECT_TRUE(rig.StringRequests().empty());
    EXPECT_EQ(rig.device->OutputReports(), 0u);
}

TEST(FindApplicationDevice, FindsADeviceUnderARepeatedIdentity) {
    AppModeRig rig({}, AppModeConfig(0x0100, {0x045E, 0x028E}));
    EXPECT_EQ(rig.dlg.FindApplicationDevice(), 1);
    EXPECT_TRUE(rig.dlg.m_hAppDevice);
}

TEST(FindApplicationDevice, FindsEveryIdentityOfTheTable) {
    for (HidIds ids : AppModeIds) {
        AppModeRig rig({}, AppModeConfig(0x0100, ids));
        EXPECT_EQ(rig.dlg.FindApplicationDevice(), 1) << std::hex << ids.vendorId << ":" << ids.productId;
    }
}

TEST(FindApplicationDevice, LeavesADeviceNotInTheTableAloneAndNeverOpensIt) {
    testing::FakeClock clock;
    testing::RecordingView view;
    EmulatedHidBus bus;
    bus.AddForeign({{0x046D, 0xC52B}});
    bus.AddForeign({{0x0079, 0x1836}});  // a bootloader is not in application mode
    CUpdateFirmwareDlg<ReceiverProfile> dlg{{bus, clock, view}};
    ScanReport report;
    EXPECT_EQ(dlg.FindApplicationDevice(&report), 0);
    EXPECT_FALSE(dlg.m_hAppDevice);
    EXPECT_EQ(bus.ForeignOpens(), 0u);
    EXPECT_EQ(bus.ForeignWrites(), 0u);
    ASSERT_EQ(report.examined.size(), 2u);
    EXPECT_FALSE(report.examined[0].opened);
    EXPECT_FALSE(report.examined[1].opened);
}

TEST(FindApplicationDevice, SkipsForeignDevicesBeforeTheReceiver) {
    testing::FakeClock clock;
    testing::RecordingView view;
    EmulatedHidBus bus;
    bus.AddForeign({{0x046D, 0xC52B}});
    auto device = std::make_shared<EmulatedDevice>(clock, AppModeConfig());
    bus.AddDevice(device);
    CUpdateFirmwareDlg<ReceiverProfile> dlg{{bus, clock, view}};
    EXPECT_EQ(dlg.FindApplicationDevice(), 1);
    EXPECT_EQ(device->LiveHandles(), 1u);
    EXPECT_EQ(bus.ForeignOpens(), 0u);
}

// Where the ids need an open handle (Windows), a foreign device is opened to
// read them, closed again, and never sent anything.
TEST(FindApplicationDevice, WithoutIdsAtEnumerationAForeignDeviceIsOnlyIdentified) {
    testing::FakeClock clock;
    testing::RecordingView view;
    EmulatedHidBus bus(/*idsAtEnumeration=*/false);
    bus.AddForeign({{0x046D, 0xC52B}});
    CUpdateFirmwareDlg<ReceiverProfile> dlg{{bus, clock, view}};
    EXPECT_EQ(dlg.FindApplicationDevice(), 0);
    EXPECT_FALSE(dlg.m_hAppDevice);
    EXPECT_EQ(bus.ForeignWrites(), 0u);
}

TEST(FindApplicationDevice, WithNoDevicePresentFindsNothing) {
    testing::FakeClock clock;
    testing::RecordingView view;
    EmulatedHidBus bus;
    CUpdateFirmwareDlg<ReceiverProfile> dlg{{bus, clock, view}};
    EXPECT_EQ(dlg.FindApplicationDevice(), 0);
    EXPECT_FALSE(dlg.m_hAppDevice);
    EXPECT_EQ(bus.Enumerations(), 1u);
}

TEST(FindApplicationDevice, ReplacesAHandleItHeld) {
    AppModeRig rig;
    ASSERT_EQ(rig.dlg.FindApplicationDevice(), 1);
    ASSERT_EQ(rig.dlg.FindApplicationDevice(), 1);
    EXPECT_EQ(rig.device->LiveHandles(), 1u);
    EXPECT_EQ(rig.device->OpenCount(), 2u);
}

// The receiver in application mode is no bootloader: the bootloader search
// passes it by without a word.
TEST(FindApplicationDevice, TheBootloaderSearchLeavesAnApplicationModeReceiverAlone) {
    for (bool idsAtEnumeration : {true, false}) {
        AppModeRig rig({}, AppModeConfig(), idsAtEnumeration);
        EXPECT_EQ(rig.dlg.FindBootloaderDevice(), 0);
        EXPECT_EQ(rig.device->OutputReports(), 0u);
        EXPECT_EQ(rig.device->LiveHandles(), 0u);
    }
}

}  // namespace
}  // namespace updater
