// The Win32 HID adapter's own logic above the system calls, against a fake
// of the calls: enumeration by index, opening, ids, reports, and that every
// device information set and every handle is released.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/update_firmware_dlg.h"
#include "bootentry/entry_request.h"
#include "firmware/device_profile.h"
#include "device/device_scan.h"
#include "platform/win32_hid/win32_hid_bus.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_rumble_port.h"
#include "tests/support/recording_view.h"

namespace updater::win32 {
namespace {

// The system as the adapter sees it: a list of present interfaces, with
// what opening and reading each one does. Checks the use of sets and handles.
class FakeHidCalls final : public HidCalls {
public:
    struct Interface {
        std::string path;
        std::uint32_t openError = 0;  // 0: opens
        std::optional<HidIds> ids;    // nothing: HidD_GetAttributes fails
    };
    std::vector<Interface> interfaces;
    bool classDevsFail = false;
    std::optional<std::uint32_t> detailFailsAt;
    // Transfers: how many bytes move, or nothing for a failure or time-out.
    std::optional<std::size_t> writeResult = kReportSize;
    std::optional<std::size_t> readResult = kReportSize;
    std::uint8_t readFill = 0x5A;
    bool stringResult = true;

    std::optional<DeviceInfoSet> GetHidClassDevs() override {
        if (classDevsFail) return std::nullopt;
        auto* set = reinterpret_cast<DeviceInfoSet>(++m_lastSet);
        liveSets.insert(set);
        ++setsBuilt;
        return set;
    }
    std::optional<std::string> InterfacePath(DeviceInfoSet set, std::uint32_t index) override {
        EXPECT_TRUE(liveSets.count(set)) << "enumerated a set that is not alive";
        if (index >= interfaces.size() || index == detailFailsAt) return std::nullopt;
        return interfaces[index].path;
    }
    void DestroyDeviceInfoList(DeviceInfoSet set) override {
        EXPECT_EQ(liveSets.erase(set), 1u) << "destroyed a set that is not alive";
    }
    std::optional<FileHandle> OpenPath(const std::string& path, std::uint32_t& error) override {
        for (std::size_t i = 0; i < interfaces.size(); ++i) {
            if (interfaces[i].path != path) continue;
            if (interfaces[i].openError != 0) {
                error = interfaces[i].openError;
                return std::nullopt;
            }
            auto* file = reinterpret_cast<FileHandle>(++m_lastHandle);
            openHandles[file] = i;
            ++opened;
            return file;
        }
        error = kErrorFileNotFound;
        return std::nullopt;
    }
    std::optional<HidIds> GetAttributes(FileHandle file) override { return InterfaceOf(file).ids; }
    std::optional<std::size_t> Write(FileHandle file, std::span<const std::uint8_t> data,
                                     std::uint32_t timeoutMs) override {
        InterfaceOf(file);
        written.assign(data.begin(), data.end());
        writeTimeoutMs = timeoutMs;
        return writeResult;
    }
    std::optional<std::size_t> Read(FileHandle file, std::span<std::uint8_t> data, std::uint32_t timeoutMs) override {
        InterfaceOf(file);
        readSize = data.size();
        readTimeoutMs = timeoutMs;
        if (readResult) std::fill(data.begin(), data.end(), readFill);
        return readResult;
    }
    bool GetIndexedString(FileHandle file, std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        InterfaceOf(file);
        stringRequests.emplace_back(stringIndex, buffer.size());
        return stringResult;
    }
    void CloseFile(FileHandle file) override {
        EXPECT_EQ(openHandles.erase(file), 1u) << "closed a handle that is not open";
    }

    const Interface& InterfaceOf(FileHandle file) {
        auto found = openHandles.find(file);
        EXPECT_NE(found, openHandles.end()) << "used a handle that is not open";
        return found == openHandles.end() ? interfaces.at(0) : interfaces.at(found->second);
    }

    std::set<DeviceInfoSet> liveSets;
    std::map<FileHandle, std::size_t> openHandles;  // handle -> interface index
    int setsBuilt = 0;
    int opened = 0;
    std::vector<std::uint8_t> written;
    std::uint32_t writeTimeoutMs = 0;
    std::size_t readSize = 0;
    std::uint32_t readTimeoutMs = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> stringRequests;

private:
    std::uintptr_t m_lastSet = 0x1000;
    std::uintptr_t m_lastHandle = 0x2000;
};

constexpr HidIds kBootloader{0x0079, 0x1836};
constexpr HidIds kForeign{0x045E, 0x0001};

class Win32HidBusTest : public ::testing::Test {
protected:
    // Every set built has been destroyed and every handle closed, at the
    // end of every test.
    void TearDown() override {
        EXPECT_TRUE(calls->liveSets.empty()) << calls->liveSets.size() << " device information sets left";
        EXPECT_TRUE(calls->openHandles.empty()) << calls->openHandles.size() << " handles left open";
    }

    HidDeviceHandle OpenAt(std::size_t index) {
        auto info = bus->InterfaceAt(index);
        if (!info) return nullptr;
        OpenError error = OpenError::kOther;
        return bus->Open(*info, error);
    }

    std::shared_ptr<FakeHidCalls> calls = std::make_shared<FakeHidCalls>();
    std::unique_ptr<HidBus> bus = MakeWin32HidBus(calls);
};

TEST_F(Win32HidBusTest, EachIndexIsLookedUpInASetOfItsOwnUntilNoneIsLeft) {
    calls->interfaces = {{"\\\\?\\hid#a", 0, kForeign}, {"\\\\?\\hid#b", 0, kForeign}, {"\\\\?\\hid#c", 0, kForeign}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto info = bus->InterfaceAt(i);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->path, calls->interfaces[i].path);
        EXPECT_FALSE(info->ids) << "Windows needs an open handle for the ids";
    }
    EXPECT_FALSE(bus->InterfaceAt(3));
    EXPECT_EQ(calls->setsBuilt, 4);  // n + 1 enumerations for n interfaces
}

TEST_F(Win32HidBusTest, AFailingEnumerationEndsTheWalk) {
    calls->interfaces = {{"\\\\?\\hid#a", 0, kForeign}, {"\\\\?\\hid#b", 0, kForeign}};
    calls->detailFailsAt = 1;
    EXPECT_TRUE(bus->InterfaceAt(0));
    EXPECT_FALSE(bus->InterfaceAt(1));

    calls->classDevsFail = true;
    EXPECT_FALSE(bus->InterfaceAt(0));
}

// The dialog's scan over the adapter: an interface that cannot be opened and
// one whose ids cannot be read are skipped, the foreign one is closed again,
// and the bootloader stays open in the handle member.
TEST_F(Win32HidBusTest, TheScanSkipsWhatItCannotOpenOrIdentifyAndClosesWhatIsNotOurs) {
    calls->interfaces = {
        {"\\\\?\\hid#keyboard", kErrorAccessDenied, kForeign},
        {"\\\\?\\hid#mute", 0, std::nullopt},
        {"\\\\?\\hid#foreign", 0, kForeign},
        {"\\\\?\\hid#bootloader", 0, kBootloader},
        {"\\\\?\\hid#after", 0, kBootloader},
    };
    HidDeviceHandle member;
    DeviceMatch match;
    match.idsCanMatch = [](HidIds ids) { return ids == kBootloader; };
    ScanReport report;
    ASSERT_TRUE(ScanForDevice(*bus, member, match, &report));

    ASSERT_EQ(report.examined.size(), 4u);
    EXPECT_FALSE(report.examined[0].opened);
    EXPECT_TRUE(report.examined[1].opened);
    EXPECT_FALSE(report.examined[1].ids);
    EXPECT_FALSE(report.examined[2].matched);
    EXPECT_TRUE(report.examined[3].matched);
    ASSERT_EQ(report.unopened.size(), 1u);
    EXPECT_EQ(report.unopened[0].error, OpenError::kBusy);
    EXPECT_FALSE(report.PermissionDenied()) << "no udev hint for what Windows keeps to itself";

    EXPECT_EQ(calls->opened, 3);
    ASSERT_EQ(calls->openHandles.size(), 1u) << "only the bootloader stays open";
    EXPECT_EQ(calls->openHandles.begin()->second, 3u);
    member.reset();
}

TEST(Win32OpenErrorTest, SystemErrorsMapToWhyTheInterfaceCannotBeOpened) {
    const std::pair<std::uint32_t, OpenError> cases[] = {
        {kErrorFileNotFound, OpenError::kGone},
        {kErrorPathNotFound, OpenError::kGone},
        {kErrorDeviceNotConnected, OpenError::kGone},
        {kErrorAccessDenied, OpenError::kBusy},
        {kErrorSharingViolation, OpenError::kBusy},
        {87 /* ERROR_INVALID_PARAMETER */, OpenError::kOther},
    };
    for (auto [code, expected] : cases) EXPECT_EQ(OpenErrorFromSystem(code), expected) << "error " << code;
}

TEST_F(Win32HidBusTest, OpenReportsWhyItFailed) {
    calls->interfaces = {{"\\\\?\\hid#held", kErrorSharingViolation, kForeign}};
    auto info = bus->InterfaceAt(0);
    ASSERT_TRUE(info);
    OpenError error = OpenError::kNone;
    EXPECT_FALSE(bus->Open(*info, error));
    EXPECT_EQ(error, OpenError::kBusy);
    EXPECT_FALSE(bus->Open({"\\\\?\\hid#unplugged", std::nullopt}, error));
    EXPECT_EQ(error, OpenError::kGone);
}

TEST_F(Win32HidBusTest, AReportCountsOnlyWhenAllOfItWasTransferred) {
    calls->interfaces = {{"\\\\?\\hid#bootloader", 0, kBootloader}};
    auto device = OpenAt(0);
    ASSERT_TRUE(device);
    const std::optional<std::size_t> outcomes[] = {kReportSize, kReportSize - 1, 0, std::nullopt};
    for (auto outcome : outcomes) {
        const bool whole = outcome == kReportSize;
        calls->writeResult = outcome;
        HidReport out{};
        out[0] = 0;
        out[1] = 0xA5;
        out[64] = 0x77;
        EXPECT_EQ(device->WriteReport(out), whole) << "write of " << outcome.value_or(-1);
        EXPECT_EQ(calls->written, std::vector<std::uint8_t>(out.begin(), out.end()));
        EXPECT_EQ(calls->writeTimeoutMs, kWriteTimeoutMs) << "every write is bounded";

        calls->readResult = outcome;
        HidReport in{};
        EXPECT_EQ(device->ReadReport(in, 321), whole) << "read of " << outcome.value_or(-1);
        EXPECT_EQ(calls->readSize, kReportSize);
        EXPECT_EQ(calls->readTimeoutMs, 321u);
        if (whole) {
            EXPECT_EQ(in[64], calls->readFill);
        }
    }
}

TEST_F(Win32HidBusTest, TheIndexedStringRequestUsesTheGivenIndexAndLength) {
    calls->interfaces = {{"\\\\?\\hid#receiver", 0, HidIds{0x2F24, 0x0052}}};
    auto device = OpenAt(0);
    ASSERT_TRUE(device);
    HidReport buffer{};
    EXPECT_TRUE(device->GetIndexedString(0x21, std::span(buffer).first(12)));
    calls->stringResult = false;
    EXPECT_FALSE(device->GetIndexedString(0x21, std::span(buffer).first(30)));
    const std::vector<std::pair<std::uint32_t, std::size_t>> expected{{0x21, 12}, {0x21, 30}};
    EXPECT_EQ(calls->stringRequests, expected);
}

TEST_F(Win32HidBusTest, AHandleIsClosedOnceWhenItsDeviceGoesEvenAfterTheBus) {
    calls->interfaces = {{"\\\\?\\hid#a", 0, kForeign}, {"\\\\?\\hid#b", 0, kForeign}};
    auto first = OpenAt(0);
    auto second = OpenAt(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(calls->openHandles.size(), 2u);
    first.reset();
    EXPECT_EQ(calls->openHandles.size(), 1u);
    bus.reset();  // the device keeps what it needs to close itself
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
        calls->stringRequests.clear();
        calls->written.clear();
        calls->stringResult = answered;
        updater::testing::FakeClock clock;
        updater::testing::RecordingView view;
        updater::testing::FakeRumblePort rumble(clock, {});
        CUpdateFirmwareDlg<ReceiverProfile> dlg{{*bus, clock, view, &rumble}};

        ASSERT_EQ(dlg.FindApplicationDevice(), 1);
        EXPECT_TRUE(dlg.EnterBootloader());

        std::vector<std::pair<std::uint32_t, std::size_t>> expected;
        for (auto length : EntryLengths) expected.emplace_back(EntryStringIndex, length);
        EXPECT_EQ(calls->stringRequests, expected);
        EXPECT_TRUE(calls->written.empty());
        EXPECT_FALSE(dlg.m_hAppDevice);  // closed: TearDown checks every handle
    }
}

}  // namespace
}  // namespace updater::win32
