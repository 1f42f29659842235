// The Win32 HID adapter's device locks against a fake system shared by two
// programs: each has its own calls, process id and lock table over one
// namespace of named objects, as two processes have.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/win32_hid/holder_record.h"
#include "platform/win32_hid/named_locks.h"
#include "platform/win32_hid/win32_hid_bus.h"
#include "tests/support/fake_win32_hid_calls.h"

namespace updater::win32 {
namespace {

constexpr HidIds kBootloader{0x0079, 0x1836};

const std::string kPort = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";
const std::string kLocation = "usb:pci1400-3";

// A program: its system calls, its lock table and its bus.
struct Program {
    Program(std::shared_ptr<FakeObjectSpace> space, std::uint32_t process, std::string name) {
        calls->space = std::move(space);
        calls->processId = process;
        calls->programName = std::move(name);
    }
    ~Program() {
        EXPECT_TRUE(calls->openHandles.empty()) << calls->programName << ": handles left open";
        EXPECT_TRUE(calls->openObjects.empty()) << calls->programName << ": named objects left open";
    }

    // Puts a bootloader at the port (its interface path `path`), as every
    // program sees it.
    void See(const std::string& path, const std::string& node) {
        calls->interfaces = {{path, 0, kBootloader, node}};
        calls->nodes = {{node, {std::nullopt, {kPort}}}};
    }
    HidInterfaceInfo First() {
        bus->BeginScan({});
        auto info = bus->InterfaceAt(0);
        EXPECT_TRUE(info);
        return info.value_or(HidInterfaceInfo{});
    }

    std::shared_ptr<FakeHidCalls> calls = std::make_shared<FakeHidCalls>();
    std::shared_ptr<NamedLocks> locks = std::make_shared<NamedLocks>();
    std::unique_ptr<HidBus> bus = MakeWin32HidBus(calls, locks);
};

class Win32HidLocksTest : public ::testing::Test {
protected:
    Win32HidLocksTest() {
        for (Program* program : {&first, &second}) program->See(kBootPath, kBootNode);
    }
    void TearDown() override { EXPECT_TRUE(space->events.empty()) << space->events.size() << " locks left"; }

    static constexpr const char* kBootPath = "\\\\?\\hid#vid_0079&pid_1836#7&44&0&0000#{4d1e55b2}";
    static constexpr const char* kBootNode = "HID\\VID_0079&PID_1836\\7&44&0&0000";

    std::shared_ptr<FakeObjectSpace> space = std::make_shared<FakeObjectSpace>();
    Program first{space, 4711, "receiver_updater"};
    Program second{space, 5120, "receiver_updater_cli"};
};

// The second program's open, claim and open of another interface at the
// held place are all refused, naming the holder, with nothing opened; once
// the first lets go, the second gets the device.
TEST_F(Win32HidLocksTest, AHeldDeviceIsRefusedToAnotherProgramUntilItsHandleGoes) {
    const HidInterfaceInfo info = first.First();
    ASSERT_EQ(info.location, kLocation);
    OpenError error;
    auto held = first.bus->Open(info, error);
    ASSERT_TRUE(held);
    // Both locks before the interface is opened.
    ASSERT_EQ(first.calls->log.size(), 3u);
    EXPECT_EQ(first.calls->log[0], "event " + LockEventName(PlaceLockKey(info)));
    EXPECT_EQ(first.calls->log[1], "event " + LockEventName(NodeLockKey(info)));
    EXPECT_EQ(first.calls->log[2], std::string("open ") + kBootPath);

    const DeviceHolder holder{"receiver_updater", 4711};
    HidInterfaceInfo otherInterface = second.First();
    otherInterface.path = "\\\\?\\hid#vid_0079&pid_1836&col02#7&44&0&0001#{4d1e55b2}";
    const struct {
        const char* what;
        std::function<bool()> attempt;
    } attempts[] = {
        {"open", [&] { return second.bus->Open(second.First(), error) != nullptr; }},
        {"claim", [&] { return second.bus->ClaimPlace(second.First(), error) != nullptr; }},
        {"open of another interface there", [&] { return second.bus->Open(otherInterface, error) != nullptr; }},
    };
    for (const auto& attempt : attempts) {
        error = OpenError();
        EXPECT_FALSE(attempt.attempt()) << attempt.what;
        EXPECT_EQ(error.kind, OpenErrorKind::kBusy) << attempt.what;
        EXPECT_EQ(error.holder, holder) << attempt.what;
    }
    EXPECT_EQ(second.calls->opened, 0) << "nothing opened, so nothing sent";

    held.reset();
    auto taken = second.bus->Open(second.First(), error);
    EXPECT_TRUE(taken);
    EXPECT_EQ(error.kind, OpenErrorKind::kNone);
    // And the other way round now.
    EXPECT_FALSE(first.bus->Open(info, error));
    EXPECT_EQ(error.holder, (DeviceHolder{"receiver_updater_cli", 5120}));
}

// What a refused program can tell of the holder: all it published, its
// process alone, or nothing where no record was made. Refused each time,
// also by another user's lock that this user may not even open.
TEST_F(Win32HidLocksTest, TheHolderIsNamedAsFarAsItPublishedItself) {
    struct Case {
        const char* what;
        std::set<std::string> recordRefused;
        std::string program;
        bool denied;
        DeviceHolder holder;
    };
    const Case cases[] = {
        {"published to every session", {}, "receiver_updater", false, {"receiver_updater", 4711}},
        {"published to its session only", {"Global"}, "receiver_updater", false, {"receiver_updater", 4711}},
        {"a nameless program", {}, "", false, {std::nullopt, 4711}},
        {"no record", {"Global", "Local"}, "receiver_updater", false, {}},
        {"another user's lock", {}, "receiver_updater", true, {"receiver_updater", 4711}},
        {"another user's lock, no record", {"Global", "Local"}, "receiver_updater", true, {}},
    };
    for (const Case& c : cases) {
        space->recordRefused = c.recordRefused;
        first.calls->programName = c.program;
        const HidInterfaceInfo info = first.First();
        OpenError error;
        auto held = first.bus->Open(info, error);
        ASSERT_TRUE(held) << c.what;
        if (c.denied) space->deniedEvents = {LockEventName(PlaceLockKey(info))};
        EXPECT_FALSE(second.bus->Open(second.First(), error)) << c.what;
        EXPECT_EQ(error.kind, OpenErrorKind::kBusy) << c.what;
        EXPECT_EQ(error.holder, c.holder) << c.what;
        space->deniedEvents.clear();
    }
    EXPECT_EQ(second.calls->opened, 0);
}

// The receiver's switch: the program claims the place of the receiver
// running its firmware; the bootloader that appears there, at another path
// with other ids, is this program's alone, for as long as the claim lives,
// even between its opens.
TEST_F(Win32HidLocksTest, AClaimKeepsThePlaceAcrossTheRestartAndLetsOwnOpensThrough) {
    first.See("\\\\?\\hid#vid_2f24&pid_0052&mi_00#7&11&0&0000#{4d1e55b2}", "HID\\VID_2F24&PID_0052&MI_00\\7&11");
    OpenError error;
    auto claim = first.bus->ClaimPlace(first.First(), error);
    ASSERT_TRUE(claim);
    auto application = first.bus->Open(first.First(), error);
    ASSERT_TRUE(application) << "a claim's own program opens there";
    application.reset();

    // The restart: the bootloader at the same port.
    first.See(kBootPath, kBootNode);
    EXPECT_FALSE(second.bus->Open(second.First(), error)) << "taken by another program between the two";
    EXPECT_EQ(error.kind, OpenErrorKind::kBusy);
    auto bootloader = first.bus->Open(first.First(), error);
    ASSERT_TRUE(bootloader);
    EXPECT_EQ(first.locks->Held(), 2u) << "the place's one lock, and the node's";
    bootloader.reset();
    EXPECT_FALSE(second.bus->Open(second.First(), error)) << "the claim still holds the place";

    claim.reset();
    EXPECT_EQ(first.locks->Held(), 0u);
    EXPECT_TRUE(second.bus->Open(second.First(), error));
}

// Several uses in one program share one lock: it is made once and let go
// when the last use goes, in any order.
TEST_F(Win32HidLocksTest, OwnUsesShareOneHoldUntilTheLastGoes) {
    const HidInterfaceInfo info = first.First();
    OpenError error;
    auto claim = first.bus->ClaimPlace(info, error);
    auto one = first.bus->Open(info, error);
    auto two = first.bus->Open(info, error);
    ASSERT_TRUE(claim && one && two);
    const auto made = std::count_if(first.calls->log.begin(), first.calls->log.end(),
                                    [](const std::string& entry) { return entry.rfind("event ", 0) == 0; });
    EXPECT_EQ(made, 2) << "the place's and the node's, once each";
    claim.reset();
    EXPECT_FALSE(second.bus->Open(second.First(), error));
    one.reset();
    EXPECT_FALSE(second.bus->Open(second.First(), error));
    two.reset();
    EXPECT_TRUE(second.bus->Open(second.First(), error));
}

// An open that fails after a lock was taken lets every lock it took go.
TEST_F(Win32HidLocksTest, AFailedOpenLeaksNoLock) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        OpenErrorKind kind;
    };
    const Case cases[] = {
        {"the interface gone", [&] { first.calls->interfaces[0].openError = kErrorFileNotFound; },
         OpenErrorKind::kGone},
        {"the interface refused", [&] { first.calls->interfaces[0].openError = kErrorSharingViolation; },
         OpenErrorKind::kBusy},
        // The node's lock held by a program that did not know the place:
        // the place's lock taken first goes again.
        {"the node held", [&] { space->deniedEvents = {LockEventName(NodeLockKey(first.First()))}; },
         OpenErrorKind::kBusy},
        {"no lock made", [&] { space->eventError = 1450; /* ERROR_NO_SYSTEM_RESOURCES */ }, OpenErrorKind::kOther},
    };
    for (const Case& c : cases) {
        first.See(kBootPath, kBootNode);
        space->deniedEvents.clear();
        space->eventError = 0;
        c.arrange();
        OpenError error;
        EXPECT_FALSE(first.bus->Open(first.First(), error)) << c.what;
        EXPECT_EQ(error.kind, c.kind) << c.what;
        EXPECT_EQ(first.locks->Held(), 0u) << c.what;
        EXPECT_TRUE(space->events.empty()) << c.what;
        EXPECT_TRUE(space->records.empty()) << c.what;
    }
    space->deniedEvents.clear();
    space->eventError = 0;
    OpenError error;
    EXPECT_TRUE(second.bus->Open(second.First(), error));
}

// Without a location the node's lock is the place's too.
TEST_F(Win32HidLocksTest, WithoutALocationThePathIsLocked) {
    for (Program* program : {&first, &second}) program->calls->nodes.clear();
    const HidInterfaceInfo info = first.First();
    ASSERT_EQ(info.location, "");
    EXPECT_EQ(PlaceLockKey(info), NodeLockKey(info));
    OpenError error;
    auto claim = first.bus->ClaimPlace(info, error);
    ASSERT_TRUE(claim);
    EXPECT_FALSE(second.bus->Open(second.First(), error));
    EXPECT_EQ(error.holder, (DeviceHolder{"receiver_updater", 4711}));
    auto own = first.bus->Open(info, error);
    EXPECT_TRUE(own);
    EXPECT_EQ(first.locks->Held(), 1u);
}

// Opens and closes on several threads of one program never find its own
// lock held, and leave none behind.
TEST_F(Win32HidLocksTest, OneProgramsThreadsNeverRefuseEachOther) {
    const HidInterfaceInfo info = first.First();
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                OpenError error;
                auto device = first.bus->Open(info, error);
                if (!device) ++refused;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(first.locks->Held(), 0u);
}

TEST(Win32LockNameTest, NamesAreValidObjectNamesOnePerKey) {
    const std::string longPath = "node:\\\\?\\hid#vid_0079&pid_1836#" + std::string(300, 'a');
    const struct {
        std::string key;
        std::string name;
    } cases[] = {
        {"place:usb:pci1400-3", "Global\\ControllerUpdater.Lock.place:usb:pci1400-3"},
        {"node:\\\\?\\HID#VID_0079&PID_1836#7&44",
         "Global\\ControllerUpdater.Lock.node://?/hid#vid_0079&pid_1836#7&44"},
        {"place:usb:PCIROOT(1)#PCI(0300)#USBROOT(0)#USB(1)",
         "Global\\ControllerUpdater.Lock.place:usb:pciroot(1)#pci(0300)#usbroot(0)#usb(1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(LockEventName(c.key), c.name);

    // A path too long for a name is cut and told apart by its hash.
    const std::string name = LockEventName(longPath);
    const std::string other = LockEventName(longPath + "b");
    EXPECT_LT(name.size(), 260u);
    EXPECT_EQ(name.size(), other.size());
    EXPECT_NE(name, other);
    for (const auto& made : {name, HolderRecordName("Local", longPath)})
        EXPECT_EQ(made.find('\\'), made.find_last_of('\\')) << "one backslash, after the namespace: " << made;
    EXPECT_EQ(HolderRecordName("Global", "place:usb:pci1400-3"),
              "Global\\ControllerUpdater.Holder.place:usb:pci1400-3");
}

TEST(Win32HolderRecordTest, ARecordNamesItsHolderOrNothing) {
    const std::string longName(200, 'x');
    const std::string cutInside = std::string(118, 'y') + "\xC3\xA9";  // é across the end
    const struct {
        std::uint32_t process;
        std::string program;
        std::optional<DeviceHolder> holder;
    } cases[] = {
        {4711, "receiver_updater", DeviceHolder{"receiver_updater", 4711}},
        {0xFFFFFFF0u, "gamepad_updater_cli", DeviceHolder{"gamepad_updater_cli", 0xFFFFFFF0u}},
        {4711, "", DeviceHolder{std::nullopt, 4711}},
        {4711, longName, DeviceHolder{std::string(119, 'x'), 4711}},
        {4711, cutInside, DeviceHolder{std::string(118, 'y'), 4711}},
        {0, "receiver_updater", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto bytes = EncodeHolderRecord(c.process, c.program);
        EXPECT_EQ(bytes.size(), kHolderRecordSize);
        EXPECT_EQ(DecodeHolderRecord(bytes), c.holder) << c.program.substr(0, 20);
    }
    // Bytes that are no record: not yet written, another's, cut short.
    auto record = EncodeHolderRecord(4711, "receiver_updater");
    EXPECT_FALSE(DecodeHolderRecord(std::vector<std::uint8_t>(kHolderRecordSize, 0)));
    EXPECT_FALSE(DecodeHolderRecord(std::span(record).first(8)));
    record[8] = 200;  // a name longer than the record
    EXPECT_FALSE(DecodeHolderRecord(record));
    record[0] = 'X';
    EXPECT_FALSE(DecodeHolderRecord(record));
}

}  // namespace
}  // namespace updater::win32
