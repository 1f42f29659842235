// The dialog's logic with several devices of its product present, on the
// emulated bus in fake time: the list it shows, Update flashing every
// device or only the one chosen, each device failing alone, arrivals during
// an update left for the next press, and one history record per device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "app/dialog_controller.h"
#include "device/bootloader_protocol.h"
#include "emulated/emulated_hid_bus.h"
#include "firmware/release_word.h"
#include "history/history_file.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_view.h"
#include "tests/support/update_rig.h"

namespace updater {
namespace {

using testing::DeviceConfigFor;
using testing::GamepadProduct;
using testing::ManualClock;
using testing::ReceiverProduct;
using testing::RecordingView;

// A view with the list, chosen as a user would: line 0 stands for all.
class ListView final : public RecordingView {
public:
    void ShowDeviceList(DeviceList list) override {
        std::lock_guard lock(m_listMutex);
        m_list = std::move(list);
        ++m_shown;
    }
    std::vector<std::string> ChosenDevices() override {
        std::lock_guard lock(m_listMutex);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < m_list.devices.size(); ++i)
            if (chosenLine == 0 || chosenLine == i + 1) names.push_back(m_list.devices[i].name);
        return names;
    }
    DeviceList List() {
        std::lock_guard lock(m_listMutex);
        return m_list;
    }
    std::size_t ListsShown() {
        std::lock_guard lock(m_listMutex);
        return m_shown;
    }
    std::size_t chosenLine = 0;  // set by the test while the monitor waits

private:
    std::mutex m_listMutex;
    DeviceList m_list;
    std::size_t m_shown = 0;
};

// A history file in a folder of the test's own, gone afterwards.
class TestHistoryFolder {
public:
    TestHistoryFolder()
        : m_dir(std::filesystem::temp_directory_path() /
                ("several_history_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(m_dir);
    }
    ~TestHistoryFolder() { std::filesystem::remove_all(m_dir); }
    std::filesystem::path File() const { return m_dir / "history.jsonl"; }

private:
    std::filesystem::path m_dir;
};

template <class Product>
struct SeveralRig {
    SeveralRig() : controller(Product::kProfile, Product::Package(), {bus, clock, view, nullptr, nullptr, {},
                                                                      {&history, "test_updater", "1.2.3"}, nullptr}) {}
    ~SeveralRig() { controller.CloseAndWait(); }

    // Device i reports V(packaged - 1 - i): each one's line can be told apart.
    std::shared_ptr<EmulatedDevice> Plug(EmulatedFaults faults = {}) {
        const auto release = Product::Package().fileRelease - 1 - static_cast<std::uint32_t>(devices.size());
        devices.push_back(std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<Product>(release, faults)));
        bus.AddDevice(devices.back());
        return devices.back();
    }

    void Start() {
        controller.OnInitDialog();
        ASSERT_TRUE(clock.WaitUntilSleeping());
    }

    // The name the dialog gives device i: its location where the bus tells
    // one, else its node path.
    std::string NameOf(std::size_t i) {
        bus.BeginScan({});
        std::size_t seen = 0;
        for (std::size_t at = 0;; ++at) {
            const auto info = bus.InterfaceAt(at);
            if (!info) return {};
            if (!info->ids || !(*info->ids == kBootloaderIds)) continue;
            if (seen++ == i) return info->location.empty() ? info->path : info->location;
        }
    }

    // Clicks Update and lets the monitor run the whole update after its grace.
    void ClickUpdate() {
        const auto sleeps = clock.SleepsStarted();
        controller.OnUpdateClicked();
        ASSERT_TRUE(clock.WaitForSleepsStarted(sleeps + 1));
        ASSERT_TRUE(clock.Step(100));
    }

    bool Erased(std::size_t i) const {
        for (const auto& line : devices[i]->Trace().Lines())
            if (line.rfind("> 00a5e35a1c", 0) == 0) return true;
        return false;
    }
    bool FlashedWithThePackage(std::size_t i) const {
        const auto flash = devices[i]->FlashImage();
        const auto image = Product::Package().Image();
        return devices[i]->Finished() && std::equal(flash.begin(), flash.end(), image.begin(), image.end());
    }
    std::vector<UpdateRecord> Records() { return history.Read().contents.records; }

    ManualClock clock;
    ListView view;
    EmulatedHidBus bus;
    TestHistoryFolder folder;
    JsonLinesHistoryFile history{folder.File()};
    std::vector<std::shared_ptr<EmulatedDevice>> devices;
    DialogController controller;
};

template <class Product>
class SeveralDevicesTest : public ::testing::Test {};

using Products = ::testing::Types<ReceiverProduct, GamepadProduct>;
TYPED_TEST_SUITE(SeveralDevicesTest, Products);

// How many there are, and each one's name and release; nothing is held
// open meanwhile, and one device alone shows no list at all.
TYPED_TEST(SeveralDevicesTest, ListsEveryDevicePresentWithItsNameAndRelease) {
    const std::string product(TypeParam::kProfile.name);
    for (std::size_t count : {1u, 2u, 3u}) {
        SCOPED_TRACE(count);
        SeveralRig<TypeParam> rig;
        for (std::size_t i = 0; i < count; ++i) rig.Plug();
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        EXPECT_TRUE(rig.view.ButtonEnabled());
        if (count == 1) {
            EXPECT_EQ(rig.view.ListsShown(), 0u);
            EXPECT_EQ(rig.view.Field(DialogField::kDevice), TypeParam::kProfile.deviceText);
            continue;
        }
        const auto packaged = TypeParam::Package().fileRelease;
        EXPECT_EQ(rig.view.Field(DialogField::kDevice), std::to_string(count) + " " + product + "s");
        EXPECT_EQ(rig.view.Field(DialogField::kDeviceVersion),
                  FormatRelease(packaged - static_cast<std::uint32_t>(count)) + " to " + FormatRelease(packaged - 1));
        const DeviceList list = rig.view.List();
        EXPECT_EQ(list.allText, "All " + std::to_string(count) + " " + product + "s");
        ASSERT_EQ(list.devices.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            // Where it is plugged in, lasting: the emulated bus's i-th device is at usb:0-<i+1>.
            EXPECT_EQ(list.devices[i].name, "usb:0-" + std::to_string(i + 1));
            EXPECT_EQ(list.devices[i].name, rig.NameOf(i));
            EXPECT_EQ(list.devices[i].text,
                      rig.NameOf(i) + ", release " + FormatRelease(packaged - 1 - static_cast<std::uint32_t>(i)));
            EXPECT_EQ(rig.devices[i]->LiveHandles(), 0u);
        }
        // The passes that find the same devices again tell the window nothing new.
        ASSERT_TRUE(rig.clock.Step(1000));
        EXPECT_EQ(rig.view.ListsShown(), 1u);
    }
}

// The default choice updates every device, one after another under one bar;
// the box names each one's result; each leaves one verified record naming
// its device. Choosing one line flashes that device alone.
TYPED_TEST(SeveralDevicesTest, UpdateFlashesEveryDeviceOrOnlyTheOneChosen) {
    const std::string product(TypeParam::kProfile.name);
    const struct {
        std::size_t count;
        std::size_t chosenLine;  // 0: all
    } cases[] = {{2, 0}, {3, 0}, {2, 1}, {3, 2}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " devices, line " + std::to_string(c.chosenLine));
        SeveralRig<TypeParam> rig;
        for (std::size_t i = 0; i < c.count; ++i) rig.Plug();
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.count; ++i) names.push_back(rig.NameOf(i));
        rig.view.chosenLine = c.chosenLine;
        rig.ClickUpdate();
        const std::size_t updated = c.chosenLine == 0 ? c.count : 1;
        std::set<std::string> recordedPaths;
        for (std::size_t i = 0; i < c.count; ++i) {
            const bool chosen = c.chosenLine == 0 || c.chosenLine == i + 1;
            EXPECT_EQ(rig.FlashedWithThePackage(i), chosen) << "device " << i;
            EXPECT_EQ(rig.Erased(i), chosen) << "device " << i;
        }
        const auto boxes = rig.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "OK");
        std::string expected = std::to_string(updated) + " of " + std::to_string(updated) + " " + product +
                               (updated == 1 ? "" : "s") + " updated.";
        for (std::size_t i = 0; i < c.count; ++i)
            if (c.chosenLine == 0 || c.chosenLine == i + 1)
                expected += "\n" + names[i] + ": updated and verified, release " +
                            FormatRelease(TypeParam::Package().fileRelease);
        EXPECT_EQ(boxes[0].text, expected);
        EXPECT_EQ(rig.view.ProgressHigh(), TypeParam::kProgressRange * static_cast<int>(updated));
        EXPECT_EQ(rig.view.ProgressPos(), rig.view.ProgressHigh());
        EXPECT_EQ(rig.view.WaitDepth(), 0);
        const auto records = rig.Records();
        ASSERT_EQ(records.size(), updated);
        for (const auto& record : records) {
            EXPECT_EQ(record.result, "verified");
            recordedPaths.insert(record.device);
        }
        EXPECT_EQ(recordedPaths.size(), updated);  // each names its own device
    }
}

// A device that fails (removed mid-update, or refusing the release) fails
// alone: the devices after it are still updated, and the box says which.
TYPED_TEST(SeveralDevicesTest, ADeviceThatFailsFailsAloneAndTheOthersGoOn) {
    const std::string product(TypeParam::kProfile.name);
    SeveralRig<TypeParam> rig;
    rig.Plug();
    EmulatedFaults removed;
    removed.unplugBeforeWrite = {30};  // within its blocks
    rig.Plug(removed);
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    const std::string failing = rig.NameOf(1);
    rig.ClickUpdate();
    EXPECT_TRUE(rig.FlashedWithThePackage(0));
    EXPECT_FALSE(rig.devices[1]->Finished());
    EXPECT_TRUE(rig.FlashedWithThePackage(2));
    const auto boxes = rig.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text.rfind("2 of 3 " + product + "s updated.\n", 0), 0u) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("\n" + failing + ": failed: "), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("the device was removed"), std::string::npos) << boxes[0].text;
    const auto records = rig.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].result, "verified");
    EXPECT_EQ(records[1].result, "failed");
    EXPECT_EQ(records[2].result, "verified");
}

// One arriving while the others are flashed is not flashed with them: it is
// listed afterwards, for the next press.
TYPED_TEST(SeveralDevicesTest, ADeviceArrivingDuringTheUpdateWaitsForTheNextPress) {
    SeveralRig<TypeParam> rig;
    EmulatedFaults slowed;
    slowed.stalls.insert({20, 50});  // the monitor waits there on the clock
    rig.Plug(slowed);
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    const auto sleeps = rig.clock.SleepsStarted();
    rig.controller.OnUpdateClicked();
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));
    rig.clock.Advance(100);  // the grace
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 2));  // in the stall
    auto late = rig.Plug();
    rig.controller.OnDevicesChanged();
    ASSERT_TRUE(rig.clock.Step(50));
    EXPECT_TRUE(rig.FlashedWithThePackage(0));
    EXPECT_TRUE(rig.FlashedWithThePackage(1));
    EXPECT_FALSE(rig.Erased(2));
    EXPECT_EQ(rig.Records().size(), 2u);
    // The updated ones left their bootloaders: the late one is shown alone,
    // and Update is for it.
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), TypeParam::kProfile.deviceText);
    EXPECT_EQ(rig.view.List().devices.size(), 0u);
    EXPECT_TRUE(rig.view.ButtonEnabled());
}

// A close during the update lets the device being flashed finish and begins
// no other.
TYPED_TEST(SeveralDevicesTest, AClosingDialogFinishesTheDeviceInHandAndBeginsNoOther) {
    SeveralRig<TypeParam> rig;
    EmulatedFaults slowed;
    slowed.stalls.insert({20, 50});
    rig.Plug(slowed);
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    const auto sleeps = rig.clock.SleepsStarted();
    rig.controller.OnUpdateClicked();
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));
    rig.clock.Advance(100);
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 2));
    EXPECT_FALSE(rig.controller.OnClose());
    rig.clock.Advance(50);
    rig.controller.CloseAndWait();
    EXPECT_TRUE(rig.FlashedWithThePackage(0));
    EXPECT_FALSE(rig.Erased(1));
    const auto records = rig.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, "verified");
    EXPECT_TRUE(records[0].interrupted);
}

// The monitor's own signs move it between one device and several: a
// second arriving while one is held brings the list at the wake-up; one of
// two leaving brings back the one-device dialog at the next pass.
TYPED_TEST(SeveralDevicesTest, ArrivalsAndRemovalsMoveBetweenOneDeviceAndTheList) {
    SeveralRig<TypeParam> rig;
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_EQ(rig.view.Field(DialogField::kDevice), TypeParam::kProfile.deviceText);
    rig.Plug();
    const auto sleeps = rig.clock.SleepsStarted();
    rig.controller.OnDevicesChanged();
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));
    EXPECT_EQ(rig.view.List().devices.size(), 2u);
    EXPECT_EQ(rig.devices[0]->LiveHandles(), 0u);
    rig.devices[0]->Unplug();
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.List().devices.size(), 0u);
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), TypeParam::kProfile.deviceText);
    EXPECT_TRUE(rig.view.ButtonEnabled());
    rig.devices[1]->Unplug();
    ASSERT_TRUE(rig.clock.Step(200));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "");
    EXPECT_FALSE(rig.view.ButtonEnabled());
}

// The one device shown is the one flashed: another that comes back ahead
// of it in the bus's order between the click and the update is not taken
// for it.
TYPED_TEST(SeveralDevicesTest, TheOneDeviceShownIsTheOneFlashedWhateverArrivesAfterTheClick) {
    SeveralRig<TypeParam> rig;
    rig.Plug();
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    rig.devices[0]->Unplug();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_EQ(rig.view.Field(DialogField::kDevice), TypeParam::kProfile.deviceText);
    const auto sleeps = rig.clock.SleepsStarted();
    rig.controller.OnUpdateClicked();
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));  // the grace
    rig.devices[0]->Plug();
    ASSERT_TRUE(rig.clock.Step(100));
    EXPECT_FALSE(rig.Erased(0));
    EXPECT_TRUE(rig.FlashedWithThePackage(1));
}

}  // namespace
}  // namespace updater
