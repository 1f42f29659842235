// The dialog's logic with its monitor thread running, in fake time.
#include <gtest/gtest.h>

#include <future>

#include "app/dialog_resources.h"
#include "app/program_state.h"
#include "app/update_firmware_dlg.h"
#include "emulated/emulated_hid_bus.h"
#include "firmware/release_word.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_view.h"
#include "tests/support/fake_rumble_port.h"
#include "tests/support/update_rig.h"

namespace updater {
namespace {

using testing::DeviceConfigFor;
using testing::ManualClock;
using testing::RecordingView;

// Runs the dialog class against an emulated device for both profiles, with time that passes only
// when a test moves the clock. A test plugs a device into the bus, starts the dialog, waits until
// the monitor thread sleeps, then steps the clock so that the monitor makes its next pass. Results
// are read from the recording view and from the device's trace of reports. The dialog keeps its
// release and checksum in globals, so each fixture clears them first and stops the monitor last. A
// second fixture starts the receiver in application mode and follows its switch into the
// bootloader.
template <class Profile>
class MonitorTest : public ::testing::Test {
protected:
    MonitorTest() {
        // These globals outlive a test's dialog, so a value left by an earlier test in the same
        // process would otherwise carry over.
        g_DeviceRelease = 0;
        g_CheckSum = 0;
    }
    // The destructor body runs before the members are destroyed, so the thread has ended before
    // the clock, view and bus it works with go away. It also runs after tests whose OnClose has
    // already ended the thread.
    ~MonitorTest() override { dlg.StopMonitor(); }

    // May be called before or after Start. `device` keeps the one plugged last, and that is the
    // one Count looks at.
    std::shared_ptr<EmulatedDevice> Plug(EmulatedFaults faults = {}, std::uint32_t release = 0x0101) {
        device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<Profile>(release, faults));
        bus.AddDevice(device);
        return device;
    }

    // Starts the dialog and lets the monitor reach its first sleep.
    void Start() {
        dlg.OnInitDialog();
        ASSERT_TRUE(clock.WaitUntilSleeping());
    }

    // Counts the reports sent with one opcode; a device must have been plugged. In "> 00a5e1" the
    // prefix fills positions 0 to 5 and the opcode 6 and 7, so the prefix test also guarantees
    // that compare(6, ...) starts within the line.
    std::size_t Count(const char* opcodeHex) const {
        std::size_t n = 0;
        for (const auto& line : device->Trace().Lines())
            if (line.rfind("> 00a5", 0) == 0 && line.compare(6, 2, opcodeHex) == 0) ++n;
        return n;
    }

    ManualClock clock;
    RecordingView view;
    EmulatedHidBus bus;
    std::shared_ptr<EmulatedDevice> device;
    // Declared last because it is built from the bus, clock and view, and so that it is destroyed
    // before them.
    CUpdateFirmwareDlg<Profile> dlg{{bus, clock, view}};
};

using Profiles = ::testing::Types<ReceiverProfile, GamepadProfile>;
// Each TYPED_TEST below runs once per profile. The fixture is then a dependent base class, which
// is why the tests reach its members through `this->`.
TYPED_TEST_SUITE(MonitorTest, Profiles);

TYPED_TEST(MonitorTest, StartsEmptyThenShowsTheDeviceWithinASearch) {
    this->Start();
    EXPECT_EQ(this->view.Field(DialogField::kDevice), "");
    EXPECT_EQ(this->view.Field(DialogField::kDeviceVersion), "");
    // The file's release comes from the package, so it shows before any device has been found.
    EXPECT_EQ(this->view.Field(DialogField::kFileVersion), FormatRelease(TypeParam::Package().fileRelease));
    EXPECT_FALSE(this->view.ButtonEnabled());
    ASSERT_TRUE(this->clock.Step(1000));  // a search finds nothing
    EXPECT_FALSE(this->view.ButtonEnabled());

    // Plugged while the monitor sleeps, so the next search is the first that can find it. The
    // release is read as high byte and low byte: 0x0107 shows as "V1.07".
    this->Plug({}, 0x0107);
    ASSERT_TRUE(this->clock.Step(1000));
    EXPECT_EQ(this->view.Field(DialogField::kDevice), TypeParam::kDeviceText);
    EXPECT_EQ(this->view.Field(DialogField::kDeviceVersion), "V1.07");
    EXPECT_TRUE(this->view.ButtonEnabled());
    EXPECT_EQ(this->Count("e1"), 2u);  // identified twice

    ASSERT_TRUE(this->clock.Step(200));
    ASSERT_TRUE(this->clock.Step(200));
    EXPECT_EQ(this->Count("e2"), 2u);  // a keep-alive every 200 ms
}

TYPED_TEST(MonitorTest, RemovalWhileIdleEmptiesTheDialogAtTheNextKeepAlive) {
    this->Plug();
    this->Start();
    ASSERT_TRUE(this->clock.Step(1000));
    ASSERT_TRUE(this->view.ButtonEnabled());
    // Set by hand so that the zero expected below proves a reset on removal, not merely a bar that
    // never moved.
    this->view.SetProgressPos(7);
    this->device->Unplug();
    ASSERT_TRUE(this->clock.Step(200));
    EXPECT_EQ(this->view.Field(DialogField::kDevice), "");
    EXPECT_EQ(this->view.Field(DialogField::kDeviceVersion), "");
    EXPECT_FALSE(this->view.ButtonEnabled());
    EXPECT_EQ(this->view.ProgressPos(), 0);
    EXPECT_FALSE(this->dlg.m_hBootDevice);
    // An empty m_hBootDevice shows only that the dialog let go of the handle; this shows that it
    // was closed on the device's side too.
    EXPECT_EQ(this->device->LiveHandles(), 0u);
}

TYPED_TEST(MonitorTest, ASecondIdentityQueryThatFailsShowsUnknownDevice) {
    EmulatedFaults faults;
    // Reads count from 1: the first identity query is answered and the second fails, so one good
    // answer must not be enough to enable the button.
    faults.failReadAt = {2};
    this->Plug(faults);
    this->Start();
    ASSERT_TRUE(this->clock.Step(1000));
    EXPECT_EQ(this->view.Field(DialogField::kDevice), "Unknown Device !");
    EXPECT_FALSE(this->view.ButtonEnabled());
    // It stays held (kept alive) and untrusted until it is unplugged.
    ASSERT_TRUE(this->clock.Step(200));
    EXPECT_EQ(this->Count("e2"), 1u);
    EXPECT_FALSE(this->view.ButtonEnabled());
}

TYPED_TEST(MonitorTest, UpdateTakesTheDeviceFromTheMonitor) {
    this->Plug();
    this->Start();
    ASSERT_TRUE(this->clock.Step(1000));
    ASSERT_TRUE(this->view.ButtonEnabled());
    // Runs the whole update before it returns, so the box, the flash and the busy flag can be
    // checked with no clock step in between.
    this->dlg.OnBnClickedUpdate();
    EXPECT_FALSE(this->dlg.m_bBusy);
    auto boxes = this->view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "OK");
    EXPECT_TRUE(this->device->Finished());
    auto flash = this->device->FlashImage();
    auto image = TypeParam::Package().Image();
    // The form of std::equal with both ends also compares the lengths, so a flash image that is
    // merely a prefix of the file fails.
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin(), image.end()));
    // No keep-alive between the update's first report and its finish.
    auto lines = this->device->Trace().Lines();
    // True from the e3 report until the e6 report. A keep-alive (e2) is allowed on either side of
    // that span but not within it.
    bool inUpdate = false;
    for (const auto& line : lines) {
        if (line.rfind("> 00a5e3", 0) == 0) inUpdate = true;
        if (line.rfind("> 00a5e6", 0) == 0) inUpdate = false;
        EXPECT_FALSE(inUpdate && line.rfind("> 00a5e2", 0) == 0);
    }
    // The device left after the finish: the next keep-alive empties the dialog.
    ASSERT_TRUE(this->clock.Step(200));
    EXPECT_FALSE(this->view.ButtonEnabled());
    EXPECT_EQ(this->view.Field(DialogField::kDevice), "");
}

TYPED_TEST(MonitorTest, UpdateClickedAfterThePlugWasPulledShowsNothing) {
    this->Plug();
    this->Start();
    ASSERT_TRUE(this->clock.Step(1000));
    // No clock step follows, so the monitor has not noticed the removal and the click meets a
    // device the dialog still holds.
    this->device->Unplug();
    this->dlg.OnBnClickedUpdate();
    EXPECT_TRUE(this->view.Boxes().empty());
    // The early way out has to clear the busy flag as well, not only a completed update.
    EXPECT_FALSE(this->dlg.m_bBusy);
}

TYPED_TEST(MonitorTest, ClosingWhileAsleepEndsAtOnce) {
    this->Plug();
    this->Start();
    // Nobody advances the clock here, so closing has to wake the sleeping monitor; waiting for the
    // sleep to run out would never end.
    this->dlg.OnClose();  // searching, asleep
    EXPECT_FALSE(this->dlg.m_pMonitorThread);
}

TYPED_TEST(MonitorTest, ClosingWhileConnectedEndsAtOnce) {
    this->Plug();
    this->Start();
    ASSERT_TRUE(this->clock.Step(1000));
    ASSERT_TRUE(this->view.ButtonEnabled());
    // Fake time must stand still across the close: the monitor's sleep is broken off, not played
    // to its end.
    const auto before = this->clock.NowMs();
    this->dlg.OnClose();
    EXPECT_FALSE(this->dlg.m_pMonitorThread);
    EXPECT_EQ(this->clock.NowMs(), before);
}

// A monitor blocked in the read of a silent device: closing waits for that
// read's time limit and no longer.
TYPED_TEST(MonitorTest, ClosingWhileBlockedInASilentReadWaitsOneReadLimit) {
    EmulatedFaults faults;
    faults.silentReadAt = {1};
    this->Plug(faults);
    this->Start();
    ASSERT_TRUE(this->clock.Step(1000));  // now asleep inside the identity read
    // OnClose blocks until the monitor's read ends, and only this thread moves the clock, so the
    // close needs a thread of its own.
    auto closing = std::async(std::launch::async, [this] { this->dlg.OnClose(); });
    // These 50 ms are real time: the close must still be pending, since no fake time has passed
    // for the read.
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    this->clock.Advance(kReadTimeoutMs);
    // The ten real seconds are only a watchdog; the advance above is what ends the read.
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(this->dlg.m_hBootDevice);
}

TYPED_TEST(MonitorTest, AboutCommandOpensTheAboutBox) {
    struct AboutView : RecordingView {
        int abouts = 0;
        void ShowAboutBox() override { ++abouts; }
    } aboutView;
    // A dialog of its own, since the fixture's is tied to a plain RecordingView. OnInitDialog is
    // not called on it, so the commands are tested without starting the dialog.
    CUpdateFirmwareDlg<TypeParam> about{{this->bus, this->clock, aboutView}};
    EXPECT_TRUE(about.OnSysCommand(IDM_ABOUTBOX));
    EXPECT_TRUE(about.OnSysCommand(IDM_ABOUTBOX | 0x0003));  // the low four bits are the system's
    EXPECT_FALSE(about.OnSysCommand(0xF060));               // close: default handling
    EXPECT_EQ(aboutView.abouts, 2);
}

// The receiver running its firmware: the monitor switches it into its
// bootloader, at start-up and in any search pass that finds no bootloader.
class ReceiverMonitorTest : public ::testing::Test {
protected:
    ReceiverMonitorTest() {
        g_DeviceRelease = 0;
        g_CheckSum = 0;
    }
    ~ReceiverMonitorTest() override { dlg.StopMonitor(); }

    std::shared_ptr<EmulatedDevice> PlugRunning(EmulatedFaults faults = {}) {
        auto config = DeviceConfigFor<ReceiverProfile>(0x0101, faults);
        // Has to be set before the device is constructed from the config.
        config.startsInApplicationMode = true;
        device = std::make_shared<EmulatedDevice>(clock, config);
        bus.AddDevice(device);
        return device;
    }

    // Moves fake time on in small steps until `done` holds.
    template <class Pred>
    bool StepUntil(Pred done, std::uint64_t limitMs = 20000) {
        // Checks `done` before each step, so no time passes if it already holds. The limit is fake
        // time: 20000 ms allows 1667 steps of 12 ms. A failed Step ends the loop early, and the
        // result is whatever `done` says then.
        for (std::uint64_t t = 0; t < limitMs; t += 12)
            if (done() || !clock.Step(12)) return done();
        return done();
    }

    // Counts the trace lines starting with "S ", each comparison adding 0 or 1. One attempt at
    // switching makes five of them, as the tests below expect. A device must have been plugged.
    std::size_t EntryRequests() const {
        std::size_t n = 0;
        for (const auto& line : device->Trace().Lines()) n += line.rfind("S ", 0) == 0;
        return n;
    }

    ManualClock clock;
    RecordingView view;
    EmulatedHidBus bus;
    // Slots 1 and 2 are connected, so a cue sent to slot 1 shows that the empty slot 0 was skipped
    // and the lower of the two chosen.
    testing::FakeRumblePort rumble{clock, {false, true, true, false}};
    std::shared_ptr<EmulatedDevice> device;
    CUpdateFirmwareDlg<ReceiverProfile> dlg{{bus, clock, view, &rumble}};
};

TEST_F(ReceiverMonitorTest, AtStartUpTheRunningReceiverIsSwitchedBeforeTheMonitorStarts) {
    PlugRunning();
    dlg.OnInitDialog();  // on this (the clock's) thread: cue and request run through
    // Checked before the test waits for the monitor: all five requests have gone out by the time
    // OnInitDialog returns.
    EXPECT_EQ(EntryRequests(), 5u);
    ASSERT_FALSE(rumble.Calls().empty());
    EXPECT_EQ(rumble.Calls().front().slot, 1);  // the lowest connected slot only
    ASSERT_TRUE(clock.WaitUntilSleeping());
    ASSERT_TRUE(clock.Step(1000));
    EXPECT_EQ(view.Field(DialogField::kDevice), "7342 Dongle Updater");
    EXPECT_TRUE(view.ButtonEnabled());
}

TEST_F(ReceiverMonitorTest, ASearchPassSwitchesAReceiverThatArrivesLater) {
    dlg.OnInitDialog();
    ASSERT_TRUE(clock.WaitUntilSleeping());
    PlugRunning();
    ASSERT_TRUE(StepUntil([&] { return view.ButtonEnabled(); }));
    // Five means a single attempt: later passes did not ask again once the receiver had switched.
    EXPECT_EQ(EntryRequests(), 5u);
    EXPECT_FALSE(dlg.m_hAppDevice);
}

// A receiver that does not react is asked again in the next pass.
TEST_F(ReceiverMonitorTest, AReceiverThatIgnoresTheRequestIsAskedAgain) {
    EmulatedFaults faults;
    faults.ignoredEntryRequests = {1};
    dlg.OnInitDialog();
    ASSERT_TRUE(clock.WaitUntilSleeping());
    PlugRunning(faults);
    ASSERT_TRUE(StepUntil([&] { return view.ButtonEnabled(); }));
    // Two attempts of five requests each: the first is ignored, the second switches the receiver.
    EXPECT_EQ(EntryRequests(), 10u);
}

TEST_F(ReceiverMonitorTest, ClosingDuringTheRumbleCueStopsItWithMotorsOff) {
    dlg.OnInitDialog();
    ASSERT_TRUE(clock.WaitUntilSleeping());
    PlugRunning();
    // Ten calls put the close inside the cue, before any entry request has been sent.
    ASSERT_TRUE(StepUntil([&] { return rumble.Calls().size() >= 10; }));
    dlg.OnClose();
    auto calls = rumble.Calls();
    ASSERT_FALSE(calls.empty());
    // Whatever the cue was playing, the last call must set both motors to zero, or the controller
    // would go on rumbling after the dialog has closed.
    EXPECT_EQ(calls.back().left, 0);
    EXPECT_EQ(calls.back().right, 0);
    EXPECT_LT(calls.size(), 110u);  // cut short
    EXPECT_EQ(EntryRequests(), 0u);  // nobody would be left to update it
}

}  // namespace
}  // namespace updater
