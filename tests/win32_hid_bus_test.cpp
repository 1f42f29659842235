// The Win32 HID adapter's own logic above the system calls, against a fake
// of the calls: one enumeration per scan, ids without opening, reports, and that every
// device information set and every handle is released.
#include <gtest/gtest.h>

#include "bootentry/bootloader_entry.h"
#include "device/device_scan.h"
#include "device/entry_request.h"
#include "platform/win32_hid/win32_hid_bus.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_rumble_port.h"
#include "tests/support/fake_win32_hid_calls.h"

namespace updater::win32 {
namespace {

// Runs the Windows HID bus on a fake of the system calls that plays back set results and records
// what it was asked. A test fills calls->interfaces, walks them by index until none comes back,
// and opens one to exchange reports or request indexed strings; some tests let the device scan or
// the bootloader entry do this instead. Test and bus share the fake by pointer, so results can be
// changed while a device is open. Device handles must be gone when a test body ends, because
// TearDown then looks for leftovers in the fake's records.
constexpr HidIds kBootloader{0x0079, 0x1836};
constexpr HidIds kForeign{0x045E, 0x0001};

class Win32HidBusTest : public ::testing::Test {
protected:
    // Every set built has been destroyed and every handle closed, at the
    // end of every test.
    void TearDown() override {
        // TearDown runs while the fixture's bus is still a member, so a set that only the bus's
        // destructor would free counts as left over here. Handles held in a test's local variables
        // are already gone by now.
        EXPECT_TRUE(calls->liveSets.empty()) << calls->liveSets.size() << " device information sets left";
        EXPECT_TRUE(calls->openHandles.empty()) << calls->openHandles.size() << " handles left open";
        EXPECT_TRUE(calls->openObjects.empty()) << calls->openObjects.size() << " named objects left open";
    }

    // Gives null both when there is no interface at the index and when the open fails, and drops
    // the reason, so callers assert the handle before using it. Its callers begin no scan
    // themselves: InterfaceAt has to work on a bus that has not had a BeginScan.
    HidDeviceHandle OpenAt(std::size_t index) {
        auto info = bus->InterfaceAt(index);
        if (!info) return nullptr;
        OpenError error = OpenErrorKind::kOther;
        return bus->Open(*info, error);
    }

    // Has to stay declared before bus: members are initialised in order of declaration, and the
    // bus is built from this pointer.
    std::shared_ptr<FakeHidCalls> calls = std::make_shared<FakeHidCalls>();
    std::unique_ptr<HidBus> bus = MakeWin32HidBus(calls, std::make_shared<NamedLocks>());
};

TEST_F(Win32HidBusTest, AScanWalksOneSetWholeAndTakesTheIdsFromThePathOrAQuery) {
    // An entry holds the path, the error its open fails with (0 for none) and the ids a query
    // tells, with nullopt when the query tells nothing. The first two differ in letter case and
    // both are readable from the path.
    calls->interfaces = {{"\\\\?\\hid#vid_045e&pid_0001#7&1&0&0000#{4d1e55b2}", 0, kForeign},
                         {"\\\\?\\HID#VID_0079&PID_1836&MI_00#8&2&0&0000#{4d1e55b2}", 0, kBootloader},
                         {"\\\\?\\hid#{00001124}_vid&0002045e_pid&02e0#9&3", 0, HidIds{0x045E, 0x02E0}},
                         {"\\\\?\\hid#vid_04&pid_1#short", 0, std::nullopt}};
    // An empty list of ids sets no limit, so all four interfaces are seen.
    bus->BeginScan({});
    std::vector<HidInterfaceInfo> seen;
    while (auto info = bus->InterfaceAt(seen.size())) seen.push_back(*info);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].ids, kForeign);
    EXPECT_EQ(seen[1].ids, kBootloader);
    EXPECT_EQ(seen[2].ids, (HidIds{0x045E, 0x02E0})) << "a Bluetooth path carries no vid_ and is queried";
    EXPECT_FALSE(seen[3].ids) << "neither the path nor a query tells these";
    EXPECT_EQ(calls->setsBuilt, 1);
    // The two queries are for the Bluetooth path and the cut-off one; the first two interfaces
    // were settled by their paths.
    EXPECT_EQ(calls->queried, 2);
    EXPECT_EQ(calls->opened, 0);

    // Limited to our ids, the others are left out; unknown ids stay in.
    const HidIds only[] = {kBootloader};
    // Indices count only what passes the limit: entry 1 becomes index 0 and entry 3, whose ids are
    // unknown, becomes index 1. Entry 2 is dropped although its ids come from a query and not from
    // its path.
    bus->BeginScan(only);
    EXPECT_EQ(bus->InterfaceAt(0)->path, calls->interfaces[1].path);
    EXPECT_EQ(bus->InterfaceAt(1)->path, calls->interfaces[3].path);
    EXPECT_FALSE(bus->InterfaceAt(2));
    // One more set for the second scan: a new BeginScan enumerates again and does not reuse the
    // earlier list.
    EXPECT_EQ(calls->setsBuilt, 2);
}

// Ids are taken only when vid_ and pid_ each have four hex digits and an & joins them. So "pid_18"
// is too short, "vid_0079_pid_1836" has the wrong separator and "vid_00x9" has a character that is
// no hex digit. Letter case does not matter, and parts after the pid such as &mi_02&col01 change
// nothing. Paths that end early, down to the empty one, give no ids.
TEST(Win32InterfacePathTest, IdsComeFromAUsbInterfacesPathOnly) {
    const std::pair<const char*, std::optional<HidIds>> cases[] = {
        {"\\\\?\\hid#vid_0079&pid_1836#7&1a&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", HidIds{0x0079, 0x1836}},
        {"\\\\?\\HID#VID_045E&PID_028E&IG_00#8&2&0&0000#{4d1e55b2}", HidIds{0x045E, 0x028E}},
        {"\\\\?\\hid#vid_046d&pid_c52b&mi_02&col01#8&3#{4d1e55b2}", HidIds{0x046D, 0xC52B}},
        {"\\\\?\\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002045e_pid&02e0#9", std::nullopt},
        {"\\\\?\\hid#vid_0079&pid_18", std::nullopt},
        {"\\\\?\\hid#vid_0079_pid_1836#", std::nullopt},
        {"\\\\?\\hid#vid_00x9&pid_1836#", std::nullopt},
        {"vid_", std::nullopt},
        {"", std::nullopt},
    };
    for (auto [path, ids] : cases) EXPECT_EQ(IdsFromInterfacePath(path), ids) << path;
}

TEST_F(Win32HidBusTest, AFailingEnumerationEndsTheWalk) {
    calls->interfaces = {{"\\\\?\\hid#a", 0, kForeign}, {"\\\\?\\hid#b", 0, kForeign}};
    // The details of index 1 cannot be read, so index 0 is still delivered and the walk stops
    // there. To the caller this looks the same as the end of the list.
    calls->detailFailsAt = 1;
    bus->BeginScan({});
    EXPECT_TRUE(bus->InterfaceAt(0));
    EXPECT_FALSE(bus->InterfaceAt(1));

    // Here no set can be built at all, and the scan comes out empty.
    calls->classDevsFail = true;
    bus->BeginScan({});
    EXPECT_FALSE(bus->InterfaceAt(0));
}

// The bootloader scan with foreign interfaces around (keyboards that refuse
// reading and writing among them), with ours present or not: one
// enumeration per scan, and only ours is opened for reading and writing.
TEST_F(Win32HidBusTest, TheScanEnumeratesOnceAndOpensOnlyWhatCanBeOurs) {
    struct Case {
        const char* what;
        std::vector<FakeHidCalls::Interface> interfaces;
        bool found;
        int opened;
    };
    const FakeHidCalls::Interface keyboard{"\\\\?\\hid#vid_045e&pid_00db&mi_00#kbd", kErrorAccessDenied,
                                           HidIds{0x045E, 0x00DB}};
    const FakeHidCalls::Interface pad{"\\\\?\\hid#vid_045e&pid_028e&ig_00#pad", 0, HidIds{0x045E, 0x028E}};
    // The ids of this one are not in its path, so it is ruled out by a query and still needs no
    // open.
    const FakeHidCalls::Interface remote{"\\\\?\\hid#{00001124}_vid&0002046d_pid&b00d#bt", 0,
                                         HidIds{0x046D, 0xB00D}};
    const FakeHidCalls::Interface ours{"\\\\?\\hid#vid_0079&pid_1836#boot", 0, kBootloader};
    const Case cases[] = {
        {"nothing at all", {}, false, 0},
        {"one foreign", {pad}, false, 0},
        {"foreign only", {keyboard, pad, remote}, false, 0},
        {"ours alone", {ours}, true, 1},
        {"ours among foreign", {keyboard, pad, ours, remote}, true, 1},
    };
    for (const auto& c : cases) {
        // A new fake and bus for each case start the counters at zero. TearDown sees only the last
        // fake, which is why the handles are checked inside the loop too.
        calls = std::make_shared<FakeHidCalls>();
        bus = MakeWin32HidBus(calls, std::make_shared<NamedLocks>());
        calls->interfaces = c.interfaces;
        HidDeviceHandle member;
        DeviceMatch match;
        match.ids = kBootloader;
        EXPECT_EQ(ScanForDevice(*bus, member, match), c.found) << c.what;
        EXPECT_EQ(calls->setsBuilt, 1) << c.what;
        EXPECT_EQ(calls->opened, c.opened) << c.what;
        // In the cases that find the device, member owns the open handle; without this reset the
        // check below would fail for them.
        member.reset();
        EXPECT_TRUE(calls->openHandles.empty()) << c.what;
    }
}

// Interfaces whose ids neither the path nor a query tells are still tried
// as before: one that cannot be opened and one whose ids cannot be read do
// not end the scan, and what is not ours is closed again.
TEST_F(Win32HidBusTest, TheScanSkipsWhatItCannotOpenOrIdentifyAndClosesWhatIsNotOurs) {
    // The walk in order: "held" refuses to open and is noted, "mute" opens but tells no ids and is
    // closed, "foreign" is left out by its path, and "bootloader" matches and ends the scan.
    // "after" would match as well but is not reached, so the report lists three interfaces and two
    // opens succeed.
    calls->interfaces = {
        {"\\\\?\\hid#held", kErrorSharingViolation, std::nullopt},
        {"\\\\?\\hid#mute", 0, std::nullopt},
        {"\\\\?\\hid#vid_045e&pid_0001#foreign", 0, kForeign},
        {"\\\\?\\hid#vid_0079&pid_1836#bootloader", 0, kBootloader},
        {"\\\\?\\hid#vid_0079&pid_1836#after", 0, kBootloader},
    };
    HidDeviceHandle member;
    DeviceMatch match;
    match.ids = kBootloader;
    ScanReport report;
    ASSERT_TRUE(ScanForDevice(*bus, member, match, &report));

    ASSERT_EQ(report.examined.size(), 3u) << "the foreign ids, known from the path, are left out";
    EXPECT_FALSE(report.examined[0].opened);
    EXPECT_TRUE(report.examined[1].opened);
    EXPECT_FALSE(report.examined[1].ids);
    EXPECT_TRUE(report.examined[2].matched);
    ASSERT_EQ(report.unopened.size(), 1u);
    EXPECT_EQ(report.unopened[0].error.kind, OpenErrorKind::kBusy);
    EXPECT_FALSE(report.PermissionDenied()) << "no udev hint for what Windows keeps to itself";

    EXPECT_EQ(calls->opened, 2);
    ASSERT_EQ(calls->openHandles.size(), 1u) << "only the bootloader stays open";
    EXPECT_EQ(calls->openHandles.begin()->second, 3u);
    member.reset();
}

// The kind decides how the program reacts, while code and text pass through unchanged whatever the
// kind. Access denied counts as busy just like a sharing violation, and a code without a mapping
// of its own, such as 87, becomes kOther.
TEST(Win32OpenErrorTest, SystemErrorsMapToWhyTheInterfaceCannotBeOpened) {
    const std::pair<std::uint32_t, OpenErrorKind> cases[] = {
        {kErrorFileNotFound, OpenErrorKind::kGone},
        {kErrorPathNotFound, OpenErrorKind::kGone},
        {kErrorDeviceNotConnected, OpenErrorKind::kGone},
        {kErrorAccessDenied, OpenErrorKind::kBusy},
        {kErrorSharingViolation, OpenErrorKind::kBusy},
        {87 /* ERROR_INVALID_PARAMETER */, OpenErrorKind::kOther},
    };
    for (auto [code, expected] : cases) {
        const OpenError error = OpenErrorFromSystem(code, "text " + std::to_string(code));
        EXPECT_EQ(error.kind, expected) << "error " << code;
        EXPECT_EQ(error.systemCode, std::int64_t{code});
        EXPECT_EQ(error.systemText, "text " + std::to_string(code));
    }
}

TEST_F(Win32HidBusTest, OpenReportsWhyItFailed) {
    calls->interfaces = {{"\\\\?\\hid#held", kErrorSharingViolation, kForeign}};
    auto info = bus->InterfaceAt(0);
    ASSERT_TRUE(info);
    // Starts as kNone, so an Open that fails without setting the error is caught by the kind
    // check.
    OpenError error = OpenErrorKind::kNone;
    EXPECT_FALSE(bus->Open(*info, error));
    EXPECT_EQ(error.kind, OpenErrorKind::kBusy);
    // The system's code and its text are kept for the user.
    EXPECT_EQ(error.systemCode, std::int64_t{kErrorSharingViolation});
    // The fake makes its text from the code, and a sharing violation is system error 32.
    EXPECT_EQ(error.systemText, "system text 32");
    // A path that is not among the fake's interfaces stands for a device pulled out after the
    // scan. The same error object is used again, so Open must replace the kBusy of the first
    // attempt.
    EXPECT_FALSE(bus->Open({"\\\\?\\hid#unplugged", std::nullopt}, error));
    EXPECT_EQ(error.kind, OpenErrorKind::kGone);
}

TEST_F(Win32HidBusTest, AReportCountsOnlyWhenAllOfItWasTransferred) {
    calls->interfaces = {{"\\\\?\\hid#bootloader", 0, kBootloader}};
    auto device = OpenAt(0);
    ASSERT_TRUE(device);
    // In order: all 65 bytes, one byte short, nothing transferred, and nullopt for a call that
    // failed. Only the first may be Ok, so a call that succeeds with 64 bytes is still a failed
    // report.
    const std::optional<std::size_t> outcomes[] = {kReportSize, kReportSize - 1, 0, std::nullopt};
    for (auto outcome : outcomes) {
        const bool whole = outcome == kReportSize;
        calls->writeResult = outcome;
        HidReport out{};
        out[0] = 0;
        out[1] = 0xA5;
        // Index 64 is the last of the 65 bytes, after the report ID at index 0 and 63 others. A
        // value there shows that the whole buffer reaches the system call, also when the outcome
        // is a failure.
        out[64] = 0x77;
        EXPECT_EQ(device->WriteReport(out, 654).Ok(), whole) << "write of " << outcome.value_or(-1);
        EXPECT_EQ(calls->written, std::vector<std::uint8_t>(out.begin(), out.end()));
        EXPECT_EQ(calls->writeTimeoutMs, 654u) << "the caller's limit bounds the write";

        calls->readResult = outcome;
        HidReport in{};
        EXPECT_EQ(device->ReadReport(in, 321).Ok(), whole) << "read of " << outcome.value_or(-1);
        EXPECT_EQ(calls->readSize, kReportSize);
        EXPECT_EQ(calls->readTimeoutMs, 321u);
        if (whole) {
            // The last byte was filled, so the read reached the end of the caller's buffer.
            EXPECT_EQ(in[64], calls->readFill);
        }
    }
}

TEST_F(Win32HidBusTest, AFailedTransferCarriesItsKindAndTheSystemsCodeAndText) {
    calls->interfaces = {{"\\\\?\\hid#bootloader", 0, kBootloader}};
    auto device = OpenAt(0);
    ASSERT_TRUE(device);
    struct Case {
        std::uint32_t code;
        DeviceErrorKind kind;
    };
    const Case cases[] = {
        {kErrorDeviceNotConnected, DeviceErrorKind::kRemoved},
        {kErrorNoSuchDevice, DeviceErrorKind::kRemoved},
        {kErrorTimeout, DeviceErrorKind::kTimedOut},
        {kErrorSemTimeout, DeviceErrorKind::kTimedOut},
        {kErrorGenFailure, DeviceErrorKind::kRefused},
        {87, DeviceErrorKind::kIo},  // ERROR_INVALID_PARAMETER
    };
    for (const Case& c : cases) {
        calls->transferError = c.code;
        // With nullopt the transfer itself fails, and the adapter then takes the reason from
        // transferError.
        calls->writeResult = std::nullopt;
        calls->readResult = std::nullopt;
        HidReport report{};
        // Both transfers run before the loop body, while the list is built, so each code is tried
        // on a write and on a read.
        for (const DeviceStatus& status : {device->WriteReport(report, 100), device->ReadReport(report, 100)}) {
            ASSERT_FALSE(status.Ok()) << c.code;
            EXPECT_EQ(status.Error().kind, c.kind) << c.code;
            EXPECT_EQ(status.Error().systemCode, std::int64_t{c.code});
            EXPECT_EQ(status.Error().systemText, "system text " + std::to_string(c.code));
        }
    }
    // A short transfer is no system error: no code, and its text says how short.
    calls->writeResult = kReportSize - 1;
    // transferError still holds 87 from the last case. The missing system code below therefore
    // also shows that a short write does not pick up an error that belongs to another call.
    const DeviceStatus shortWrite = device->WriteReport(HidReport{}, 100);
    ASSERT_FALSE(shortWrite.Ok());
    EXPECT_EQ(shortWrite.Error().kind, DeviceErrorKind::kIo);
    EXPECT_EQ(shortWrite.Error().systemCode, std::nullopt);
    EXPECT_EQ(shortWrite.Error().systemText, "wrote 64 of 65 bytes");
}

TEST_F(Win32HidBusTest, TheIndexedStringRequestUsesTheGivenIndexAndLength) {
    calls->interfaces = {{"\\\\?\\hid#receiver", 0, HidIds{0x2F24, 0x0052}}};
    auto device = OpenAt(0);
    ASSERT_TRUE(device);
    HidReport buffer{};
    // The length of the request is the size of the span, so the caller sets it by cutting the
    // buffer: 12 bytes here, 30 below.
    EXPECT_TRUE(device->GetIndexedString(0x21, std::span(buffer).first(12)));
    calls->stringResult = false;
    EXPECT_FALSE(device->GetIndexedString(0x21, std::span(buffer).first(30)));
    // The refused request is listed too: it was passed on with its own length and only its result
    // differs.
    const std::vector<std::pair<std::uint32_t, std::size_t>> expected{{0x21, 12}, {0x21, 30}};
    EXPECT_EQ(calls->stringRequests, expected);
}

TEST_F(Win32HidBusTest, AHandleIsClosedOnceWhenItsDeviceGoesEvenAfterTheBus) {
    calls->interfaces = {{"\\\\?\\hid#a", 0, kForeign}, {"\\\\?\\hid#b", 0, kForeign}};
    auto first = OpenAt(0);
    auto second = OpenAt(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(calls->openHandles.size(), 2u);
    // Closes this handle alone, and the count goes from two to one. TearDown finds the second one
    // closed as well.
    first.reset();
    EXPECT_EQ(calls->openHandles.size(), 1u);
    bus.reset();  // the device keeps what it needs to close itself
    // A query on the open device still has to work with the bus gone, not just the closing of its
    // handle.
    EXPECT_EQ(second->GetAttributes(), kForeign);
    second.reset();
}

// The receiver's bootloader entry through this adapter: Wine's HID class
// driver refuses HidD_GetIndexedString (its ioctl is unsupported there), so
// the 32-bit Wine run cannot show what reaches Windows; this does. The five
// calls go to the handle the application-mode scan opened, with the entry's
// index and lengths in order, whatever the system answers, and nothing is
// written to the receiver.
TEST_F(Win32HidBusTest, TheReceiversEntryRequestIsFiveIndexedStringCallsOnItsHandle) {
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the system answers" : "the system refuses, as Wine does");
        calls->interfaces = {{"\\\\?\\hid#foreign", 0, kForeign}, {"\\\\?\\hid#receiver", 0, HidIds{0x2F24, 0x0052}}};
        // Both passes use the same fake, so without clearing, the second would compare ten
        // recorded requests with the five expected.
        calls->stringRequests.clear();
        calls->written.clear();
        calls->stringResult = answered;
        updater::testing::FakeClock clock;
        updater::testing::FakeRumblePort rumble(clock, {});
        HidReport buffer{};
        HidDeviceHandle receiver = FindApplicationDevice(*bus);
        ASSERT_TRUE(receiver);
        // The handle is moved in, so the entry owns the receiver from here on and the test keeps
        // nothing that could hold it open.
        EnterBootloader(std::move(receiver), buffer, &rumble, clock);

        std::vector<std::pair<std::uint32_t, std::size_t>> expected;
        // Built from the same constants the entry code uses, in their order; comparing the vectors
        // checks order and number of the calls as well as their values.
        for (auto length : EntryLengths) expected.emplace_back(EntryStringIndex, length);
        EXPECT_EQ(calls->stringRequests, expected);
        EXPECT_TRUE(calls->written.empty());
        // Closed: TearDown checks every handle.
    }
}

}  // namespace
}  // namespace updater::win32
