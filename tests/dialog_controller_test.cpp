// The dialog's logic with its monitor thread running, in fake time: what the
// window shows, the update on the monitor's thread, and closing in every
// state without a hang.
#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "app/dialog_controller.h"
#include "app/dialog_resources.h"
#include "bootentry/receiver_application_mode.h"
#include "common/hex_text.h"
#include "emulated/emulated_hid_bus.h"
#include "device/hotplug_source.h"
#include "firmware/release_word.h"
#include "history/history_file.h"
#include "tests/support/counting_keep_awake.h"
#include "tests/support/fake_rumble_port.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_view.h"
#include "tests/support/update_rig.h"

namespace updater {
namespace {

using testing::CountingKeepAwake;
using testing::DeviceConfigFor;
using testing::GamepadProduct;
using testing::ManualClock;
using testing::ReceiverProduct;
using testing::RecordingView;

// Boxes stay open until the program closes them, as a user who has not yet
// pressed OK; everything else is recorded.
class OpenBoxView final : public RecordingView {
public:
    void PostMessageBox(std::string text, std::string caption, std::function<void()> closed) override {
        ShowMessageBox(text, caption);
        std::lock_guard lock(m_mutex);
        m_open.push_back(std::move(closed));
    }
    void CloseMessageBoxes() override {
        std::vector<std::function<void()>> open;
        {
            std::lock_guard lock(m_mutex);
            open.swap(m_open);
        }
        for (auto& closed : open)
            if (closed) closed();
    }
    std::size_t OpenBoxes() {
        std::lock_guard lock(m_mutex);
        return m_open.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_open;
};

// Runs `call` on another thread and tells whether it ended within `bound`
// of real time: a guard against a hang, not a measure.
template <class Call>
bool EndsWithin(std::future<void>& done, Call&& call, std::chrono::seconds bound = std::chrono::seconds(10)) {
    done = std::async(std::launch::async, std::forward<Call>(call));
    return done.wait_for(bound) == std::future_status::ready;
}

// Polls `done` in real time, as a guard against a hang.
template <class Pred>
bool RealTimeWait(Pred done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <class Product, class View = RecordingView>
struct ControllerRig {
    using MakeSwitch = std::function<std::unique_ptr<ApplicationModeSwitch>(Clock&)>;
    explicit ControllerRig(const MakeSwitch& makeSwitch = {}, DialogHistory history = {})
        : applicationMode(makeSwitch ? makeSwitch(clock) : nullptr),
          controller(Product::kProfile, Product::Package(),
                     {bus, clock, view, applicationMode.get(), nullptr, NotAllowedAdvice, std::move(history),
                      &keepAwake}) {}

    // The platform's advice stands in as the ids it was given.
    static std::string NotAllowedAdvice(const std::vector<ScanReport::Unopened>& notAllowed) {
        std::string advice = "not allowed:";
        for (const auto& unopened : notAllowed) {
            advice += " " + (unopened.ids ? UsbIdsText(unopened.ids->vendorId, unopened.ids->productId) : "????:????");
        }
        return advice;
    }
    ~ControllerRig() { controller.CloseAndWait(); }

    std::shared_ptr<EmulatedDevice> Plug(EmulatedFaults faults = {}, std::uint32_t release = 0x0101) {
        device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<Product>(release, faults));
        bus.AddDevice(device);
        return device;
    }

    // Starts the dialog and lets the monitor reach its first sleep.
    void Start() {
        controller.OnInitDialog();
        ASSERT_TRUE(clock.WaitUntilSleeping());
    }

    // Clicks Update and lets the monitor run the update after its grace.
    void ClickUpdate() {
        const auto sleeps = clock.SleepsStarted();
        controller.OnUpdateClicked();
        ASSERT_TRUE(clock.WaitForSleepsStarted(sleeps + 1));
        ASSERT_TRUE(clock.Step(100));
    }

    // Clicks Update and lets the update run into its result box, which an
    // OpenBoxView keeps open: the monitor then waits on the box, not on time.
    void ClickUpdateUntilTheBoxOpens() {
        const auto sleeps = clock.SleepsStarted();
        controller.OnUpdateClicked();
        ASSERT_TRUE(clock.WaitForSleepsStarted(sleeps + 1));
        clock.Advance(100);
        ASSERT_TRUE(RealTimeWait([&] { return view.OpenBoxes() == 1; }));
    }

    // Clicks Update and lets the update run into a read that is never
    // answered (a silentReadAt fault): the monitor then waits in that read.
    void ClickUpdateIntoTheSilentRead() {
        const auto sleeps = clock.SleepsStarted();
        controller.OnUpdateClicked();
        ASSERT_TRUE(clock.WaitForSleepsStarted(sleeps + 1));
        clock.Advance(100);  // the grace
        ASSERT_TRUE(clock.WaitForSleepsStarted(sleeps + 2));
    }

    // Commands with this opcode, by their whole header: a data report may
    // begin with a lead and an opcode.
    std::size_t Count(const char* opcodeHex) const {
        const unsigned opcode = std::stoul(opcodeHex, nullptr, 16);
        char header[16];
        std::snprintf(header, sizeof header, "> 00a5%02x5a%02x", opcode, ~opcode & 0xFFu);
        std::size_t n = 0;
        for (const auto& line : device->Trace().Lines())
            if (line.rfind(header, 0) == 0) ++n;
        return n;
    }

    ManualClock clock;
    View view;
    EmulatedHidBus bus;
    std::shared_ptr<EmulatedDevice> device;
    std::unique_ptr<ApplicationModeSwitch> applicationMode;
    CountingKeepAwake keepAwake;
    DialogController controller;
};

template <class Product>
class DialogControllerTest : public ::testing::Test {};

using Products = ::testing::Types<ReceiverProduct, GamepadProduct>;
TYPED_TEST_SUITE(DialogControllerTest, Products);

TYPED_TEST(DialogControllerTest, StartsEmptyThenShowsTheDeviceWithinASearch) {
    ControllerRig<TypeParam> rig;
    rig.Start();
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "");
    EXPECT_EQ(rig.view.Field(DialogField::kDeviceVersion), "");
    EXPECT_EQ(rig.view.Field(DialogField::kFileVersion), FormatRelease(TypeParam::Package().fileRelease));
    EXPECT_FALSE(rig.view.ButtonEnabled());
    ASSERT_TRUE(rig.clock.Step(1000));  // a search finds nothing
    EXPECT_FALSE(rig.view.ButtonEnabled());

    rig.Plug({}, 0x0107);
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), TypeParam::kProfile.deviceText);
    EXPECT_EQ(rig.view.Field(DialogField::kDeviceVersion), "V1.07");
    EXPECT_TRUE(rig.view.ButtonEnabled());
    EXPECT_EQ(rig.Count("e1"), 2u);  // identified twice

    ASSERT_TRUE(rig.clock.Step(200));
    ASSERT_TRUE(rig.clock.Step(200));
    EXPECT_EQ(rig.Count("e2"), 2u);  // a keep-alive every 200 ms
}

TYPED_TEST(DialogControllerTest, RemovalWhileIdleEmptiesTheDialogAtTheNextKeepAlive) {
    ControllerRig<TypeParam> rig;
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_TRUE(rig.view.ButtonEnabled());
    rig.view.SetProgressPos(7);
    rig.device->Unplug();
    ASSERT_TRUE(rig.clock.Step(200));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "");
    EXPECT_EQ(rig.view.Field(DialogField::kDeviceVersion), "");
    EXPECT_FALSE(rig.view.ButtonEnabled());
    EXPECT_EQ(rig.view.ProgressPos(), 0);
    EXPECT_EQ(rig.device->LiveHandles(), 0u);
}

TYPED_TEST(DialogControllerTest, ASecondIdentityQueryThatFailsShowsUnknownDevice) {
    ControllerRig<TypeParam> rig;
    EmulatedFaults faults;
    faults.failReadAt = {2};
    rig.Plug(faults);
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "Unknown Device !");
    EXPECT_FALSE(rig.view.ButtonEnabled());
    // It stays held (kept alive) and untrusted until it is unplugged.
    ASSERT_TRUE(rig.clock.Step(200));
    EXPECT_EQ(rig.Count("e2"), 1u);
    EXPECT_FALSE(rig.view.ButtonEnabled());
}

TYPED_TEST(DialogControllerTest, UpdateRunsOnTheMonitorsThreadWithTheButtonDisabled) {
    ControllerRig<TypeParam> rig;
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_TRUE(rig.view.ButtonEnabled());
    rig.ClickUpdate();
    auto boxes = rig.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "OK");
    EXPECT_TRUE(rig.device->Finished());
    auto flash = rig.device->FlashImage();
    auto image = TypeParam::Package().Image();
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin(), image.end()));
    EXPECT_EQ(rig.view.WaitDepth(), 0);
    EXPECT_EQ(rig.view.ProgressPos(), TypeParam::kProgressRange);
    // Disabled at the click, and not enabled again: the device is leaving.
    EXPECT_FALSE(rig.view.ButtonEnabled());
    // No keep-alive between the update's first report and its finish. Whole
    // command headers: a data report may begin with a lead and an opcode.
    bool inUpdate = false;
    for (const auto& line : rig.device->Trace().Lines()) {
        if (line.rfind("> 00a5e35a1c", 0) == 0) inUpdate = true;
        if (line.rfind("> 00a5e65a19", 0) == 0) inUpdate = false;
        EXPECT_FALSE(inUpdate && line.rfind("> 00a5e25a1d", 0) == 0);
    }
    // The device left after the finish: the next keep-alive empties the dialog.
    ASSERT_TRUE(rig.clock.Step(200));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "");
}

// Shift is read as Update is clicked and decides the release gate.
TYPED_TEST(DialogControllerTest, ShiftAtTheClickAllowsAnOlderRelease) {
    for (bool shift : {false, true}) {
        ControllerRig<TypeParam> rig;
        rig.Plug({}, TypeParam::Package().fileRelease + 1);
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        rig.view.shiftDown = shift;
        rig.ClickUpdate();
        rig.view.shiftDown = !shift;  // what happens after the click does not count
        auto boxes = rig.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, shift ? "OK" : "Error");
        EXPECT_EQ(rig.device->Finished(), shift);
        // Refused: the device stays held, and Update can be pressed again.
        if (!shift) {
            EXPECT_TRUE(rig.view.ButtonEnabled());
        }
    }
}

// A failed update's box: the step's fixed message first, as it always read,
// and under it where and why, as the command line says it. A refusal that
// is no failed exchange shows its message alone.
TYPED_TEST(DialogControllerTest, AFailedUpdatesBoxSaysWhereAndWhyUnderItsMessage) {
    const DeviceProfile& profile = TypeParam::kProfile;
    const bool heldBack = profile.heldBackBlock != kNoHeldBackBlock;
    // Three identity queries (the search's, the dialog's own, the click's),
    // the release queries and the finish, every block's 19 reports, and the
    // held-back page's early erase and window.
    const std::string planned = std::to_string(3 + 3 + 19 * profile.blockCount + (heldBack ? 17 : 0));
    // The first block flashed: the held-back page's early erase comes first.
    const std::string first = std::to_string(heldBack ? profile.heldBackBlock : 0);
    using Points = std::set<std::uint32_t> EmulatedFaults::*;
    const struct {
        const char* what;
        Points fault;  // null: none
        std::uint32_t at;
        std::uint32_t release;
        std::string text;
    } cases[] = {
        {"write:4", &EmulatedFaults::failWriteAt, 4, 0x0101,
         "Device version Read Error!\nreport 4 of " + planned + " (release query): the report could not be sent"},
        // The reply to block 0's checksum query, after the held-back page's erase and window where there is one.
        {"the first checksum read", &EmulatedFaults::failReadAt, heldBack ? 8u : 7u, 0x0101,
         "Device Checksum Read error!\nreport " + std::string(heldBack ? "40" : "23") + " of " + planned +
             " (block 0, checksum query): the reply could not be read"},
        {"unplug:5", &EmulatedFaults::unplugBeforeWrite, 5, 0x0101,
         "Device Rom Erase error!\nreport 5 of " + planned + " (block " + first +
             ", erase command): the device was removed"},
        {"write:10", &EmulatedFaults::failWriteAt, 10, 0x0101,
         "Device Rom Update error!\nreport 10 of " + planned + " (block " + first +
             ", data report 5): the report could not be sent"},
        {"a newer release", nullptr, 0, TypeParam::Package().fileRelease + 1,
         "Device version is higher than File version\nCan't be Updated!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmulatedFaults faults;
        if (c.fault) (faults.*c.fault).insert(c.at);
        ControllerRig<TypeParam> rig;
        rig.Plug(faults, c.release);
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        ASSERT_TRUE(rig.view.ButtonEnabled());
        rig.ClickUpdate();
        const auto boxes = rig.view.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error");
        EXPECT_EQ(boxes[0].text, c.text);
    }
}

TYPED_TEST(DialogControllerTest, UpdateClickedAfterThePlugWasPulledShowsNothingAndEmptiesTheDialog) {
    ControllerRig<TypeParam> rig;
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    rig.device->Unplug();
    rig.ClickUpdate();
    EXPECT_TRUE(rig.view.Boxes().empty());
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "");
    EXPECT_FALSE(rig.view.ButtonEnabled());
}

TYPED_TEST(DialogControllerTest, ClosingWhileSearchingOrConnectedEndsAtOnce) {
    for (bool connected : {false, true}) {
        ControllerRig<TypeParam> rig;
        rig.Plug();
        rig.Start();
        if (connected) {
            ASSERT_TRUE(rig.clock.Step(1000));
            ASSERT_TRUE(rig.view.ButtonEnabled());
        }
        const auto before = rig.clock.NowMs();
        rig.controller.CloseAndWait();
        EXPECT_FALSE(rig.controller.MonitorRunning());
        EXPECT_EQ(rig.clock.NowMs(), before);
    }
}

// A monitor blocked in the read of a silent device: closing waits for that
// read's time limit and no longer.
TYPED_TEST(DialogControllerTest, ClosingWhileIdentifyingASilentDeviceWaitsOneReadLimit) {
    ControllerRig<TypeParam> rig;
    EmulatedFaults faults;
    faults.silentReadAt = {1};
    rig.Plug(faults);
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));  // now asleep inside the identity read
    std::future<void> closing;
    EXPECT_FALSE(EndsWithin(closing, [&] { rig.controller.CloseAndWait(); }, std::chrono::seconds(0)));
    ASSERT_TRUE(RealTimeWait([&] { return rig.controller.Closing(); }));
    rig.clock.Advance(kReadTimeoutMs);
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(rig.device->LiveHandles(), 0u);
}

// A close never cuts an update between blocks: it ends once the update has
// run to its end, and after a verified one the finish still goes out.
TYPED_TEST(DialogControllerTest, ClosingDuringFlashingEndsAfterTheUpdate) {
    ControllerRig<TypeParam> rig;
    EmulatedFaults faults;
    faults.silentReadAt = {9};  // an erase or write reply that never comes: the monitor waits in that read
    rig.Plug(faults);
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    rig.ClickUpdateIntoTheSilentRead();
    std::future<void> closing;
    EXPECT_FALSE(EndsWithin(closing, [&] { rig.controller.CloseAndWait(); }, std::chrono::seconds(0)));
    ASSERT_TRUE(RealTimeWait([&] { return rig.controller.Closing(); }));
    EXPECT_FALSE(rig.device->Finished());
    rig.clock.Advance(kReadTimeoutMs);
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(rig.device->Finished());
    auto flash = rig.device->FlashImage();
    auto image = TypeParam::Package().Image();
    EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin(), image.end()));
    EXPECT_TRUE(rig.view.Boxes().empty());  // nobody is left to read the result
}

// A close request never waits, in any state: the monitor tells its end
// through the view, at once when it only waited, after the read in flight,
// or once an update that has begun has run to its end with its finish.
TYPED_TEST(DialogControllerTest, ACloseRequestReturnsAtOnceAndTheMonitorTellsItsEnd) {
    enum class State { kNotStarted, kSearching, kConnected, kBlockedInRead, kFlashing };
    for (State state : {State::kNotStarted, State::kSearching, State::kConnected, State::kBlockedInRead,
                        State::kFlashing}) {
        SCOPED_TRACE("state " + std::to_string(static_cast<int>(state)));
        ControllerRig<TypeParam> rig;
        EmulatedFaults faults;
        if (state == State::kBlockedInRead) faults.silentReadAt = {1};
        if (state == State::kFlashing) faults.silentReadAt = {9};  // an erase or write reply, a block in
        if (state != State::kSearching) rig.Plug(faults);
        if (state != State::kNotStarted) rig.Start();
        if (state == State::kConnected || state == State::kBlockedInRead || state == State::kFlashing) {
            ASSERT_TRUE(rig.clock.Step(1000));
        }
        if (state == State::kFlashing) {
            rig.ClickUpdateIntoTheSilentRead();
            ASSERT_TRUE(rig.controller.Updating());
        }
        std::future<void> closing;
        bool goesAtOnce = false;
        EXPECT_TRUE(EndsWithin(closing, [&] { goesAtOnce = rig.controller.OnClose(); }));
        EXPECT_EQ(goesAtOnce, state == State::kNotStarted);
        EXPECT_EQ(rig.view.Count("closing after update"), state == State::kFlashing ? 1u : 0u);
        if (state == State::kNotStarted) continue;
        const bool waitsInRead = state == State::kBlockedInRead || state == State::kFlashing;
        if (waitsInRead) {
            // Still asleep in the read, which only time ends: it has told nothing.
            ASSERT_TRUE(rig.clock.WaitUntilSleeping());
            EXPECT_EQ(rig.view.Count("monitor ended"), 0u);
            rig.clock.Advance(kReadTimeoutMs);
        }
        EXPECT_TRUE(RealTimeWait([&] { return rig.view.Count("monitor ended") == 1; }));
        EXPECT_EQ(rig.view.Events().back(), "monitor ended");  // its last call
        if (state == State::kFlashing) {
            EXPECT_TRUE(rig.device->Finished());
        }
        rig.controller.CloseAndWait();
        EXPECT_FALSE(rig.controller.MonitorRunning());
    }
}

// A second close request during an update is the strong stop: nothing more
// goes out, no finish, and the device stays in its bootloader.
TYPED_TEST(DialogControllerTest, ASecondCloseRequestStopsTheUpdateBeforeItsNextReport) {
    ControllerRig<TypeParam> rig;
    EmulatedFaults faults;
    faults.silentReadAt = {9};
    rig.Plug(faults);
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    rig.ClickUpdateIntoTheSilentRead();
    EXPECT_FALSE(rig.controller.OnClose());
    EXPECT_FALSE(rig.controller.OnClose());
    auto sent = [&] {
        std::size_t n = 0;
        for (const auto& line : rig.device->Trace().Lines()) n += line.rfind(">", 0) == 0;
        return n;
    };
    const auto sentBefore = sent();
    rig.clock.Advance(kReadTimeoutMs);
    EXPECT_TRUE(RealTimeWait([&] { return rig.view.Count("monitor ended") == 1; }));
    EXPECT_EQ(sent(), sentBefore);
    EXPECT_FALSE(rig.device->Finished());
    EXPECT_TRUE(rig.device->Present());
    EXPECT_EQ(rig.view.Count("closing after update"), 1u);
    EXPECT_TRUE(rig.view.Boxes().empty());
}

// With the success box open, a close closes the box, the finish goes out,
// then the monitor ends; with an error box open, it just ends.
TYPED_TEST(DialogControllerTest, ClosingWithAMessageBoxOpenClosesItAndEnds) {
    for (bool success : {true, false}) {
        ControllerRig<TypeParam, OpenBoxView> rig;
        EmulatedFaults faults;
        if (!success) faults.failWriteAt = {10};
        rig.Plug(faults);
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        rig.ClickUpdateUntilTheBoxOpens();
        EXPECT_FALSE(rig.device->Finished());  // the finish waits for the box
        std::future<void> closing;
        EXPECT_TRUE(EndsWithin(closing, [&] { rig.controller.CloseAndWait(); }));
        EXPECT_EQ(rig.view.OpenBoxes(), 0u);
        EXPECT_EQ(rig.device->Finished(), success);
        EXPECT_FALSE(rig.controller.MonitorRunning());
    }
}

// Closing the success box as the user does sends the finish command.
TYPED_TEST(DialogControllerTest, TheFinishGoesOutWhenTheUserClosesTheSuccessBox) {
    ControllerRig<TypeParam, OpenBoxView> rig;
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    rig.ClickUpdateUntilTheBoxOpens();
    // The monitor waits on the box, not on time: it is not asleep on the
    // clock, so no time that passes lets it on.
    ASSERT_TRUE(rig.clock.WaitUntilNobodySleeps());
    rig.clock.Advance(5000);
    EXPECT_FALSE(rig.device->Finished());
    const auto sleeps = rig.clock.SleepsStarted();
    rig.view.CloseMessageBoxes();
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));
    EXPECT_TRUE(rig.device->Finished());
    ASSERT_TRUE(rig.clock.Step(200));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "");  // and the device left
}

// The machine is kept on through the flash and the success box, until the
// finish has gone out; a failed update lets it go before its box.
TYPED_TEST(DialogControllerTest, TheMachineIsKeptOnFromTheFlashToTheFinishOrTheFailure) {
    {
        ControllerRig<TypeParam, OpenBoxView> rig;
        rig.Plug();
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        EXPECT_EQ(rig.keepAwake.taken.load(), 0);  // a device shown is not flashed
        rig.ClickUpdateUntilTheBoxOpens();
        EXPECT_EQ(rig.keepAwake.held.load(), 1);
        EXPECT_FALSE(rig.device->Finished());
        const auto sleeps = rig.clock.SleepsStarted();
        rig.view.CloseMessageBoxes();
        ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));
        EXPECT_TRUE(rig.device->Finished());
        EXPECT_EQ(rig.keepAwake.held.load(), 0);
        EXPECT_EQ(rig.keepAwake.taken.load(), 1);
    }
    {
        EmulatedFaults faults;
        faults.failWriteAt = {40};
        ControllerRig<TypeParam, OpenBoxView> rig;
        rig.Plug(faults);
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        rig.ClickUpdateUntilTheBoxOpens();  // the error box
        EXPECT_FALSE(rig.device->Finished());
        EXPECT_EQ(rig.keepAwake.taken.load(), 1);
        EXPECT_EQ(rig.keepAwake.held.load(), 0);
    }
}

TYPED_TEST(DialogControllerTest, AboutCommandOpensTheAboutBox) {
    struct AboutView : RecordingView {
        int abouts = 0;
        void ShowAboutBox() override { ++abouts; }
    } aboutView;
    ManualClock clock;
    EmulatedHidBus bus;
    DialogController about(TypeParam::kProfile, TypeParam::Package(), {bus, clock, aboutView});
    about.OnSystemMenu(MenuCommand::kAbout);
    EXPECT_EQ(aboutView.abouts, 1);
}

// A device of ours that may not be opened is explained once, in the
// platform's words, without holding up the monitor.
TYPED_TEST(DialogControllerTest, ADeviceThatMayNotBeOpenedIsExplainedOnce) {
    ControllerRig<TypeParam, OpenBoxView> rig;
    rig.bus.AddForeign({{0x0079, 0x1836}, OpenErrorKind::kPermissionDenied});
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_TRUE(rig.clock.Step(1000));  // searching goes on while the box is open
    ASSERT_TRUE(rig.clock.Step(1000));
    auto boxes = rig.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, TypeParam::kProfile.caption);
    EXPECT_EQ(boxes[0].text, "not allowed: 0079:1836");
}

// A history file in a folder of the test's own, gone afterwards.
class TestHistoryFolder {
public:
    TestHistoryFolder()
        : m_dir(std::filesystem::temp_directory_path() /
                ("dialog_history_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(m_dir);
    }
    ~TestHistoryFolder() { std::filesystem::remove_all(m_dir); }
    std::filesystem::path File() const { return m_dir / "controller-updater" / "history.jsonl"; }

private:
    std::filesystem::path m_dir;
};

DialogHistory HistoryIn(JsonLinesHistoryFile& store) { return {&store, "test_updater", "9.8.7"}; }

// Every way an update attempt ends leaves one whole record in the file,
// written once the outcome is known, with what the user saw in it.
TYPED_TEST(DialogControllerTest, EachUpdateAttemptLeavesOneRecord) {
    const std::uint32_t packaged = TypeParam::Package().fileRelease;
    enum class Ending { kVerified, kFailedWrite, kDowngradeRefused, kSecondClose, kCloseBeforeFlashing };
    struct Case {
        Ending ending;
        const char* result;
        std::optional<std::string> failedStep;
        std::optional<std::string> detailKind;
        bool finishSent;
        bool interrupted;
    };
    const Case cases[]{
        {Ending::kVerified, "verified", std::nullopt, std::nullopt, true, false},
        // Two identity queries in the search and one at the click come
        // first; the 10th output report is a data report.
        {Ending::kFailedWrite, "failed", "data", "I/O", false, false},
        {Ending::kDowngradeRefused, "downgrade-refused", "release-gate", std::nullopt, false, false},
        {Ending::kSecondClose, "interrupted", "stopped", std::nullopt, false, true},
        // A first close while the device is identified again at the click.
        {Ending::kCloseBeforeFlashing, "interrupted", std::nullopt, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        TestHistoryFolder folder;
        JsonLinesHistoryFile file(folder.File());
        ControllerRig<TypeParam> rig({}, HistoryIn(file));
        EmulatedFaults faults;
        if (c.ending == Ending::kFailedWrite) faults.failWriteAt = {10};
        if (c.ending == Ending::kSecondClose) faults.silentReadAt = {9};
        if (c.ending == Ending::kCloseBeforeFlashing) faults.stalls.insert({3, 50});
        const std::uint32_t before = c.ending == Ending::kDowngradeRefused ? packaged + 1 : 0x0101;
        rig.Plug(faults, before);
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        if (c.ending == Ending::kSecondClose) {
            rig.ClickUpdateIntoTheSilentRead();
            EXPECT_FALSE(rig.controller.OnClose());
            EXPECT_FALSE(rig.controller.OnClose());
            rig.clock.Advance(kReadTimeoutMs);
        } else if (c.ending == Ending::kCloseBeforeFlashing) {
            rig.ClickUpdateIntoTheSilentRead();  // here, the stalled identity query
            EXPECT_FALSE(rig.controller.OnClose());
            rig.clock.Advance(50);
        } else {
            rig.ClickUpdate();
        }
        rig.controller.CloseAndWait();
        if (c.ending == Ending::kCloseBeforeFlashing) {
            EXPECT_EQ(rig.Count("e3"), 0u);  // nothing erased
        }

        const auto read = file.Read();
        ASSERT_FALSE(read.error);
        EXPECT_EQ(read.contents.skipped, 0u);
        ASSERT_EQ(read.contents.records.size(), 1u);
        const UpdateRecord& record = read.contents.records[0];
        EXPECT_EQ(record.program, "test_updater");
        EXPECT_EQ(record.version, "9.8.7");
        EXPECT_EQ(record.product, TypeParam::kProfile.name);
        EXPECT_EQ(record.devicePath, "emulated:0");
        EXPECT_EQ(record.device, "usb:0-1");
        EXPECT_TRUE(record.emulated);
        EXPECT_EQ(record.releaseBefore, before);
        EXPECT_EQ(record.releaseAfter, c.ending == Ending::kVerified ? std::optional(packaged) : std::nullopt);
        EXPECT_EQ(record.releasePackaged, packaged);
        EXPECT_EQ(record.result, c.result);
        EXPECT_EQ(record.failedStep, c.failedStep);
        ASSERT_EQ(record.detail.has_value(), c.detailKind.has_value());
        if (record.detail) {
            EXPECT_EQ(record.detail->step, c.failedStep);
            EXPECT_EQ(record.detail->kind, c.detailKind);
            EXPECT_EQ(record.detail->report, 10u);
            EXPECT_TRUE(record.detail->block);
            EXPECT_EQ(record.detail->dataReport, 5u);  // after the release query and the erase
            EXPECT_EQ(record.detail->direction, "write");
            EXPECT_EQ(record.detail->systemCode, std::nullopt);
        }
        EXPECT_EQ(record.finishSent, c.finishSent);
        EXPECT_EQ(record.finishSent, rig.device->Finished());
        EXPECT_EQ(record.interrupted, c.interrupted);
        EXPECT_EQ(record.time.size(), std::string("2026-12-15T21:32:28.123Z").size());
    }
}

// The attempt's time ends with its outcome: a success box the user leaves
// open does not count, and a close while it is open is no interruption.
TYPED_TEST(DialogControllerTest, TheRecordOfASuccessEndsBeforeItsBox) {
    TestHistoryFolder folder;
    JsonLinesHistoryFile file(folder.File());
    ControllerRig<TypeParam, OpenBoxView> rig({}, HistoryIn(file));
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    const auto clicked = rig.clock.NowMs();
    rig.ClickUpdateUntilTheBoxOpens();
    const auto boxOpened = rig.clock.NowMs();
    rig.clock.Advance(60000);
    EXPECT_TRUE(file.Read().contents.records.empty());  // the finish is not yet known
    rig.controller.CloseAndWait();
    const auto records = file.Read().contents.records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_LE(records[0].durationMs, static_cast<std::int64_t>(boxOpened - clicked));
    EXPECT_TRUE(records[0].finishSent);
    EXPECT_FALSE(records[0].interrupted);
}

// A history that cannot be written leaves the user with exactly what the
// dialog shows with a working one.
TYPED_TEST(DialogControllerTest, AnUnwritableHistoryChangesNothingTheUserSees) {
    for (bool failure : {false, true}) {
        SCOPED_TRACE(failure ? "failed update" : "verified update");
        std::vector<std::string> shown[2];
        for (bool writable : {true, false}) {
            TestHistoryFolder folder;
            if (!writable) {
                // A file where the history's folder should be.
                std::filesystem::create_directories(folder.File().parent_path().parent_path());
                std::ofstream(folder.File().parent_path()) << "in the way";
            }
            JsonLinesHistoryFile file(folder.File());
            ControllerRig<TypeParam> rig({}, HistoryIn(file));
            EmulatedFaults faults;
            if (failure) faults.failWriteAt = {10};
            rig.Plug(faults);
            rig.Start();
            ASSERT_TRUE(rig.clock.Step(1000));
            rig.ClickUpdate();
            ASSERT_TRUE(rig.clock.Step(200));
            rig.controller.CloseAndWait();
            EXPECT_EQ(file.Read().contents.records.size(), writable ? 1u : 0u);
            shown[writable] = rig.view.Events();
        }
        EXPECT_EQ(shown[false], shown[true]);
        EXPECT_FALSE(shown[false].empty());
    }
}

// The traces of a whole dialog flow (device arrives, keep-alives, Update,
// success, the device leaves) are those recorded before the dialog's logic
// moved off the UI thread, report for report.
TYPED_TEST(DialogControllerTest, ADialogFlowSendsTheRecordedReports) {
    if (!TypeParam::Package().isSample)
        GTEST_SKIP() << "the traces were recorded with the sample firmware; this build carries other release files";
    ControllerRig<TypeParam> rig;
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    rig.Plug();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_TRUE(rig.view.ButtonEnabled());
    ASSERT_TRUE(rig.clock.Step(200));
    ASSERT_TRUE(rig.clock.Step(200));
    rig.ClickUpdate();
    ASSERT_TRUE(rig.clock.Step(200));
    EXPECT_FALSE(rig.view.ButtonEnabled());
    ASSERT_TRUE(rig.clock.Step(1000));
    rig.controller.CloseAndWait();

    std::ifstream recorded(std::string(REFERENCE_TRACES) + "/dialog_" + std::string(TypeParam::kProfile.name) +
                           ".trace");
    ASSERT_TRUE(recorded);
    std::vector<std::string> expected;
    for (std::string line; std::getline(recorded, line);) expected.push_back(line);
    EXPECT_EQ(rig.device->Trace().Lines(), expected);
}

// A hotplug source the test fires by hand, as one burst each time.
class ManualHotplugSource final : public HotplugSource {
public:
    bool Start(std::function<void()> changed) override {
        std::lock_guard lock(m_mutex);
        m_changed = std::move(changed);
        return true;
    }
    void Stop() override {
        std::lock_guard lock(m_mutex);
        m_changed = nullptr;
    }
    void Fire() {
        std::lock_guard lock(m_mutex);
        if (m_changed) m_changed();
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_changed;
};

// An arrival wakes the search at once, with no fake time passing; without
// the event the timed pass still finds the device.
TYPED_TEST(DialogControllerTest, AnArrivalIsSearchedForAtOnceAndTheTimedPassRemains) {
    for (bool event : {true, false}) {
        ManualHotplugSource hotplug;
        ManualClock clock;
        RecordingView view;
        EmulatedHidBus bus;
        DialogController controller(TypeParam::kProfile, TypeParam::Package(), {bus, clock, view, {}, &hotplug});
        controller.OnInitDialog();
        ASSERT_TRUE(clock.WaitUntilSleeping());
        bus.AddDevice(std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<TypeParam>(0x0101)));
        const auto start = clock.NowMs();
        if (event) {
            hotplug.Fire();
            ASSERT_TRUE(RealTimeWait([&] { return view.ButtonEnabled(); }));
            EXPECT_EQ(clock.NowMs(), start);
        } else {
            ASSERT_TRUE(clock.Step(1000));
            EXPECT_TRUE(view.ButtonEnabled());
        }
        controller.CloseAndWait();
    }
}

// The receiver running its firmware: the monitor switches it into its
// bootloader on its own thread, at start and in any search pass that finds
// no bootloader.
class ReceiverControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<EmulatedDevice> PlugRunning(EmulatedFaults faults = {}) {
        auto config = DeviceConfigFor<ReceiverProduct>(0x0101, faults);
        config.startsInApplicationMode = true;
        rig.device = std::make_shared<EmulatedDevice>(rig.clock, config);
        rig.bus.AddDevice(rig.device);
        return rig.device;
    }

    // Moves fake time on in small steps until `done` holds.
    template <class Pred>
    bool StepUntil(Pred done, std::uint64_t limitMs = 20000) {
        for (std::uint64_t t = 0; t < limitMs; t += 12)
            if (done() || !rig.clock.Step(12)) return done();
        return done();
    }

    // As StepUntil, for a `done` that comes with the monitor's end: nobody
    // is then left to fall asleep again, so each step ends on `done` too.
    template <class Pred>
    bool StepUntilTheEnd(Pred done, std::uint64_t limitMs = 20000) {
        for (std::uint64_t t = 0; t < limitMs; t += 12)
            if (done() || !rig.clock.Step(12, done)) return done();
        return done();
    }

    std::size_t EntryRequests() const {
        std::size_t n = 0;
        for (const auto& line : rig.device->Trace().Lines()) n += line.rfind("S ", 0) == 0;
        return n;
    }

    std::unique_ptr<testing::FakeRumblePort> rumble;
    ControllerRig<ReceiverProduct> rig{[this](Clock& clock) {
        rumble = std::make_unique<testing::FakeRumblePort>(clock, std::array<bool, 4>{false, true, true, false});
        return std::make_unique<ReceiverApplicationMode>(clock, rumble.get());
    }};
};

// The window shows at once; the cue and the request run on the monitor's
// thread before its first search.
TEST_F(ReceiverControllerTest, AtStartTheRunningReceiverIsSwitchedOffTheUiThread) {
    PlugRunning();
    rig.controller.OnInitDialog();  // returns before the cue: fake time has not moved
    ASSERT_TRUE(StepUntil([&] { return EntryRequests() == 5; }));
    ASSERT_FALSE(rumble->Calls().empty());
    EXPECT_EQ(rumble->Calls().front().slot, 1);  // the lowest connected slot only
    ASSERT_TRUE(StepUntil([&] { return rig.view.ButtonEnabled(); }));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "7342 Dongle Updater");
}

TEST_F(ReceiverControllerTest, ASearchPassSwitchesAReceiverThatArrivesLater) {
    rig.Start();
    PlugRunning();
    ASSERT_TRUE(StepUntil([&] { return rig.view.ButtonEnabled(); }));
    EXPECT_EQ(EntryRequests(), 5u);
}

// A receiver that does not react is asked again in the next pass.
TEST_F(ReceiverControllerTest, AReceiverThatIgnoresTheRequestIsAskedAgain) {
    EmulatedFaults faults;
    faults.ignoredEntryRequests = {1};
    rig.Start();
    PlugRunning(faults);
    ASSERT_TRUE(StepUntil([&] { return rig.view.ButtonEnabled(); }));
    EXPECT_EQ(EntryRequests(), 10u);
}

TEST_F(ReceiverControllerTest, ClosingDuringTheRumbleCueStopsItWithMotorsOff) {
    rig.Start();
    PlugRunning();
    ASSERT_TRUE(StepUntil([&] { return rumble->Calls().size() >= 10; }));
    std::future<void> closing;
    EXPECT_TRUE(EndsWithin(closing, [&] { rig.controller.CloseAndWait(); }));
    auto calls = rumble->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().left, 0);
    EXPECT_EQ(calls.back().right, 0);
    EXPECT_LT(calls.size(), 110u);  // cut short
    EXPECT_EQ(EntryRequests(), 0u);  // nobody would be left to update it
}

// Hotplug events (a foreign device arriving, or a burst) never cue the
// rumble: the switch keeps to the 1 s passes.
TEST(ReceiverHotplugTest, AForeignArrivalNeverTriggersTheRumbleCue) {
    ManualClock clock;
    RecordingView view;
    EmulatedHidBus bus;
    testing::FakeRumblePort rumble(clock, {true, false, false, false});
    ManualHotplugSource hotplug;
    ReceiverApplicationMode applicationMode(clock, &rumble);
    DialogController controller(kReceiverProfile, ReceiverProduct::Package(),
                                {bus, clock, view, &applicationMode, &hotplug});
    controller.OnInitDialog();
    ASSERT_TRUE(clock.WaitUntilSleeping());
    for (int i = 0; i < 5; ++i) {
        bus.AddForeign({{0x046D, static_cast<std::uint16_t>(0xC100 + i)}});
        const auto sleeps = clock.SleepsStarted();
        hotplug.Fire();
        ASSERT_TRUE(clock.WaitForSleepsStarted(sleeps + 1));  // searched, asleep again
    }
    EXPECT_TRUE(rumble.Calls().empty());
    controller.CloseAndWait();
}

// Once begun, the entry request is sent whole (about 50 ms), then the
// monitor ends.
TEST_F(ReceiverControllerTest, ClosingDuringTheEntryRequestsLetsThemEnd) {
    PlugRunning();
    rig.controller.OnInitDialog();
    ASSERT_TRUE(StepUntil([&] { return EntryRequests() >= 2; }));
    std::future<void> closing;
    EXPECT_FALSE(EndsWithin(closing, [&] { rig.controller.CloseAndWait(); }, std::chrono::seconds(0)));
    // Time moves only once the close is under way: a loaded machine may start
    // the closing thread late, and the monitor would go on meanwhile.
    ASSERT_TRUE(RealTimeWait([&] { return rig.controller.Closing(); }));
    const auto start = rig.clock.NowMs();
    ASSERT_TRUE(
        StepUntilTheEnd([&] { return closing.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(EntryRequests(), 5u);
    EXPECT_LE(rig.clock.NowMs() - start, 2000u);
}

}  // namespace
}  // namespace updater
