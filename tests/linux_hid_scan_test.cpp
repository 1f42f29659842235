// The scan by ids on Linux: from the HID bus's device names on a made-up
// sysfs tree, with foreign devices around, none of whose directories may be
// looked into; and the grace for a refusal on a brand-new node.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "bootentry/app_mode_ids.h"
#include "device/device_scan.h"
#include "platform/linux_hidraw/hidraw_hid_bus.h"
#include "platform/linux_hidraw/permission_grace.h"
#include "platform/linux_hidraw/sysfs_hid_scan.h"
#include "platform/linux_hidraw/usb_location.h"
#include "tests/support/fake_usb_sysfs.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr HidIds kBootloader{0x0079, 0x1836};

// Lists through the real file system and remembers every directory asked for.
class RecordingLister final : public DirectoryLister {
public:
    std::vector<std::string> List(const std::string& path) override {
        listed.insert(path);
        return SystemDirectoryLister().List(path);
    }
    std::set<std::string> listed;
};

// A sysfs tree as the kernel lays it out: the bus's entries are links to
// the devices' directories, whose hidraw/ holds the node's name.
class SysfsHidTree : public ::testing::Test {
protected:
    SysfsHidTree() : root(fs::temp_directory_path() / ("hid_sysfs_" + std::to_string(getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root / "bus/hid/devices");
    }
    ~SysfsHidTree() override { fs::remove_all(root); }

    // A device named `name`, with the given hidraw nodes (none: not bound yet).
    void Add(const std::string& name, std::vector<std::string> nodes) {
        const fs::path device = root / "devices/pci0000:00/usb1" / name;
        fs::create_directories(device);
        if (!nodes.empty()) fs::create_directories(device / "hidraw");
        for (const auto& node : nodes) fs::create_directories(device / "hidraw" / node);
        fs::create_symlink(device, root / "bus/hid/devices" / name);
    }
    std::string Devices(const std::string& name = "") const {
        return (root / "bus/hid/devices").string() + (name.empty() ? "" : "/" + name);
    }

    fs::path root;
};

// Ours, a receiver in application mode with two interfaces, one of ours
// whose node is not there yet, a name of another form, and 32 foreign
// devices: only the wanted devices' directories are listed.
TEST_F(SysfsHidTree, FindsWantedNodesFromTheNamesAloneAndLooksIntoNoForeignDevice) {
    for (int i = 0; i < 32; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "0003:046D:%04X.%04X", 0xC100 + i, 0x10 + i);
        Add(name, {"hidraw" + std::to_string(10 + i)});
    }
    Add("0003:0079:1836.0004", {"hidraw3"});
    Add("0003:2F24:0052.0007", {"hidraw5", "hidraw6"});
    Add("0003:0079:1836.0009", {});
    Add("input-something", {"hidraw99"});

    RecordingLister lister;
    std::vector<HidIds> wanted(AppModeIds.begin(), AppModeIds.end());
    wanted.push_back(kBootloader);
    auto found = FindHidrawByIds(root.string(), wanted, lister);

    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, "/dev/hidraw3");
    EXPECT_EQ(found[0].ids, kBootloader);
    EXPECT_EQ(found[1].path, "/dev/hidraw5");
    EXPECT_EQ(found[2].path, "/dev/hidraw6");
    EXPECT_EQ(found[2].ids, (HidIds{0x2F24, 0x0052}));
    const std::set<std::string> expected{Devices(), Devices("0003:0079:1836.0004") + "/hidraw",
                                         Devices("0003:0079:1836.0009") + "/hidraw",
                                         Devices("0003:2F24:0052.0007") + "/hidraw"};
    EXPECT_EQ(lister.listed, expected);
}

TEST_F(SysfsHidTree, NothingWantedPresentOrNoHidBusFindsNothing) {
    Add("0003:046D:C100.0001", {"hidraw0"});
    const HidIds only[] = {kBootloader};
    EXPECT_TRUE(FindHidrawByIds(root.string(), only).empty());
    EXPECT_TRUE(FindHidrawByIds((root / "absent").string(), only).empty());
}

// A listing of every interface (what `list` walks) names the devices of the
// real buses, ours and foreign, and leaves out the virtual ones a program
// makes, a device with no node yet, and names of another form.
TEST_F(SysfsHidTree, EveryInterfaceOfARealBusIsListed) {
    Add("0003:0079:1836.0004", {"hidraw3"});
    Add("0005:046D:B030.0005", {"hidraw4"});
    Add("0018:04F3:3137.0006", {"hidraw5"});
    Add("001C:045E:0C1A.0007", {"hidraw6"});
    Add("0006:0079:1836.0008", {"hidraw7"});
    Add("0003:2F24:0052.0009", {});
    Add("input-something", {"hidraw99"});
    const auto found = FindEveryHidraw(root.string());
    std::vector<std::string> paths;
    for (const auto& info : found) paths.push_back(info.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/hidraw3", "/dev/hidraw4", "/dev/hidraw5", "/dev/hidraw6"}));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[1].ids, (HidIds{0x046D, 0xB030}));
}

// The bus's scan limited to our ids takes its interfaces from the names;
// the node of this made-up tree does not exist, so it cannot be opened.
TEST_F(SysfsHidTree, TheBusScanForOurIdsExaminesOnlyOurNode) {
    Add("0003:046D:C100.0001", {"hidraw240"});
    Add("0005:0079:1836.0002", {"hidraw241"});
    HidrawHidBus bus(root.string());
    HidDeviceHandle member;
    DeviceMatch match;
    match.ids = kBootloader;
    ScanReport report;
    EXPECT_FALSE(ScanForDevice(bus, member, match, &report));
    ASSERT_EQ(report.examined.size(), 1u);
    EXPECT_EQ(report.examined[0].path, "/dev/hidraw241");
    EXPECT_EQ(report.examined[0].ids, kBootloader);
    ASSERT_EQ(report.unopened.size(), 1u);
    EXPECT_EQ(report.unopened[0].error.kind, OpenErrorKind::kGone);
    // The open's own errno and its text, kept for the user.
    EXPECT_EQ(report.unopened[0].error.systemCode, ENOENT);
    EXPECT_EQ(report.unopened[0].error.systemText, "No such file or directory");
}

// Where each device is plugged in comes from its directory's place in the
// tree: the USB device two levels up, whatever the hubs on the way; nothing
// for a device of another bus or a virtual one, though uhid's say USB.
TEST(UsbLocation, TheScanNamesTheUsbDeviceEachHidDeviceSitsOn) {
    FakeUsbSysfs sysfs;
    sysfs.AddHid("1-2.3", "0003:0079:1836.0004", "hidraw3");
    sysfs.AddHid("1-2", "0003:2F24:0052.0005", "hidraw4");
    sysfs.AddHid("3-1.4.2", "0003:2F24:0053.0006", "hidraw5");
    sysfs.AddHidUnder(sysfs.Sys() / "devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/bluetooth/hci0/hci0:70",
                      "0005:046D:B030.0007", "hidraw6");
    sysfs.AddHidUnder(sysfs.Sys() / "devices/virtual/misc/uhid", "0003:0079:1836.0008", "hidraw7");
    // An interface not named after the device above it is no USB interface.
    sysfs.AddHidUnder(sysfs.Sys() / "devices/platform/1-2/other", "0003:0079:1836.0009", "hidraw8");

    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& info : FindEveryHidraw(sysfs.Sys().string())) found.emplace_back(info.path, info.location);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"/dev/hidraw3", "usb:1-2.3"}, {"/dev/hidraw7", ""}, {"/dev/hidraw8", ""},
        {"/dev/hidraw4", "usb:1-2"},   {"/dev/hidraw5", "usb:3-1.4.2"}, {"/dev/hidraw6", ""},
    };
    EXPECT_EQ(found, expected);

    const auto ours = FindHidrawByIds(sysfs.Sys().string(), std::vector<HidIds>{kBootloader});
    ASSERT_EQ(ours.size(), 3u);
    EXPECT_EQ(ours[0].location, "usb:1-2.3");
}

// The port a location's lock is taken on, as the kernel names hubs' ports;
// the fake tree lays them out independently, and each must be there.
TEST(UsbLocation, ThePortDirectoryOfALocationIsTheHubPortItSitsOn) {
    FakeUsbSysfs sysfs;
    const std::string sys = sysfs.Sys().string();
    for (const char* device : {"1-2.3", "1-2", "3-1.4.2", "2-10"}) {
        SCOPED_TRACE(device);
        const auto directory = UsbPortDirectory(sys, std::string("usb:") + device);
        ASSERT_TRUE(directory);
        EXPECT_TRUE(fs::equivalent(*directory, sysfs.AddPort(device)));
    }
    EXPECT_EQ(UsbPortDirectory(sys, "usb:1-2.3"), sys + "/bus/usb/devices/1-2/1-2:1.0/1-2-port3");
    EXPECT_EQ(UsbPortDirectory(sys, "usb:1-2"), sys + "/bus/usb/devices/usb1/1-0:1.0/usb1-port2");
    for (const char* other : {"", "usb:", "usb:usb1", "usb:1-", "usb:1-2.", "usb:1-2.x", "usb:-2", "pci:1-2"})
        EXPECT_EQ(UsbPortDirectory(sys, other), std::nullopt) << other;
}

// The directory a lock is taken on, by one name however it is reached: the
// port's own where it is there, else where the device's "port" link leads
// (a hub whose interface is not ":1.0"), else none.
TEST(UsbLocation, ThePortToLockIsTheDirectoryThereByItsCanonicalName) {
    FakeUsbSysfs sysfs;
    const std::string sys = sysfs.Sys().string();
    const fs::path port = sysfs.AddPort("1-2.3");
    const fs::path odd = sysfs.UsbDevice("1-4") / "1-4:2.0/1-4-port1";
    fs::create_directories(odd);
    fs::create_directories(sysfs.UsbDevice("1-4.1"));
    fs::create_directory_symlink(odd, sysfs.UsbDevice("1-4.1") / "port");
    fs::create_directory_symlink(sysfs.UsbDevice("1-4.1"), sysfs.Sys() / "bus/usb/devices/1-4.1");
    EXPECT_EQ(FindUsbPortDirectory(sys, "usb:1-2.3"), fs::canonical(port).string());
    EXPECT_EQ(FindUsbPortDirectory(sys, "usb:1-4.1"), fs::canonical(odd).string());
    EXPECT_EQ(FindUsbPortDirectory(sys, "usb:1-5"), std::nullopt);
    EXPECT_EQ(FindUsbPortDirectory(sys, ""), std::nullopt);
}

// A node whose age and access answers follow a script; sleeping ages it.
struct ScriptedNode {
    std::vector<int> answers;  // per attempt; the last one repeats
    std::optional<std::uint64_t> ageMs = 0;
    int attempts = 0;
    std::uint32_t slept = 0;

    int Run() {
        return AttemptWithPermissionGrace({
            [&] { return answers[std::min<std::size_t>(attempts++, answers.size() - 1)]; },
            [&] { return ageMs; },
            [&](std::uint32_t ms) {
                slept += ms;
                if (ageMs) *ageMs += ms;
            },
        });
    }
};

TEST(PermissionGraceTest, OnlyARefusalOnANewNodeIsTriedAgainAndNotPastTheGrace) {
    struct Case {
        const char* what;
        ScriptedNode node;
        int result;
        int attempts;
    };
    Case cases[] = {
        {"allowed at once", {{0}, 0}, 0, 1},
        {"udev's rule lands on the third try", {{EACCES, EACCES, 0}, 0}, 0, 3},
        {"refused for good on a new node", {{EACCES}, 0}, EACCES, 1 + kPermissionGraceMs / kPermissionRetryStepMs},
        {"refused on an old node", {{EACCES}, kPermissionGraceMs}, EACCES, 1},
        {"refused, age unknown", {{EPERM}, std::nullopt}, EPERM, 1},
        {"gone is not retried", {{ENOENT}, 0}, ENOENT, 1},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.node.Run(), c.result) << c.what;
        EXPECT_EQ(c.node.attempts, c.attempts) << c.what;
        EXPECT_LE(c.node.slept, kPermissionGraceMs) << c.what;
    }
}

}  // namespace
}  // namespace updater
