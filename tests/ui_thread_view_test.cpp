// The view that brings the monitor's calls to the UI thread: queued in
// order, never applied on the calling thread, and never overtaken by a call
// the UI thread makes itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/ui_thread_view.h"
#include "tests/support/recording_view.h"

namespace updater {
namespace {

using testing::RecordingView;

class UiThreadViewTest : public ::testing::Test {
protected:
    template <class Calls>
    void OnOtherThread(Calls calls) {
        std::thread other(calls);
        other.join();
    }

    RecordingView target;
    std::atomic<int> wakes{0};
    UiThreadView view{target, [this] { ++wakes; }};
};

TEST_F(UiThreadViewTest, CallsFromAnotherThreadWaitForTheUiThreadAndKeepTheirOrder) {
    OnOtherThread([this] {
        view.SetFieldText(DialogField::kDevice, "7342 Dongle Updater");
        view.SetFieldText(DialogField::kDeviceVersion, "V1.15");
        view.EnableUpdateButton(true);
        view.SetProgressPos(0);
    });
    EXPECT_TRUE(target.Events().empty()) << "nothing is applied on the calling thread";
    EXPECT_EQ(wakes, 4);

    view.Drain();
    const std::vector<std::string> expected{"field device 7342 Dongle Updater", "field device-version V1.15",
                                            "button on", "pos 0"};
    EXPECT_EQ(target.Events(), expected);
    view.Drain();
    EXPECT_EQ(target.Events(), expected) << "each call is applied once";
}

// The UI thread's own calls go through at once, after whatever the monitor
// queued before them.
TEST_F(UiThreadViewTest, AUiThreadCallGoesThroughAtOnceAfterWhatIsQueued) {
    OnOtherThread([this] { view.SetProgressPos(0); });
    view.SetProgressRange(0, 31);
    view.SetProgressStep(1);
    view.ProgressStepIt();
    view.SetFieldText(DialogField::kDeviceVersion, "V1.16");
    view.BeginWaitCursor();
    view.ShowMessageBox("Checksum error!", "Error");
    view.EndWaitCursor();
    const std::vector<std::string> expected{"pos 0",          "range 0 31",    "step 1",
                                            "stepit",         "field device-version V1.16", "cursor begin",
                                            "box Error: Checksum error!", "cursor end"};
    EXPECT_EQ(target.Events(), expected);
    EXPECT_EQ(wakes, 1);
}

// Two threads calling while the UI thread drains: every call arrives once,
// and each thread's calls in the order it made them.
TEST_F(UiThreadViewTest, ConcurrentCallersLoseNothingAndKeepTheirOwnOrder) {
    constexpr int kCalls = 500;
    std::atomic<int> running{2};
    auto caller = [&](DialogField field) {
        for (int i = 0; i < kCalls; ++i) view.SetFieldText(field, std::to_string(i));
        --running;
    };
    std::thread a(caller, DialogField::kDevice);
    std::thread b(caller, DialogField::kDeviceVersion);
    while (running > 0) view.Drain();
    a.join();
    b.join();
    view.Drain();

    int next[2] = {0, 0};
    for (const auto& event : target.Events()) {
        const int which = event.rfind("field device ", 0) == 0 ? 0 : 1;
        EXPECT_EQ(event.substr(event.rfind(' ') + 1), std::to_string(next[which]++)) << event;
    }
    EXPECT_EQ(next[0], kCalls);
    EXPECT_EQ(next[1], kCalls);
    EXPECT_EQ(wakes, 2 * kCalls);
}

// A box posted from the monitor shows on the UI thread, in its place among
// the other calls, and reports its closing; a modal box that drains again
// inside its own loop keeps the order of what follows it.
TEST_F(UiThreadViewTest, APostedBoxShowsInOrderAndReportsItsClosing) {
    struct NestedLoopView final : RecordingView {
        UiThreadView* port = nullptr;
        void ShowMessageBox(std::string_view text, std::string_view caption) override {
            RecordingView::ShowMessageBox(text, caption);
            port->Drain();  // the box's own message loop
        }
    } modal;
    std::atomic<int> modalWakes{0};
    UiThreadView port(modal, [&] { ++modalWakes; });
    modal.port = &port;
    std::atomic<bool> closed{false};
    OnOtherThread([&] {
        port.SetProgressPos(3);
        port.PostMessageBox("Checksum error!", "Error", [&] { closed = true; });
        port.SetFieldText(DialogField::kDevice, "");
        port.EnableUpdateButton(false);
    });
    EXPECT_FALSE(closed);
    port.Drain();
    EXPECT_TRUE(closed);
    const std::vector<std::string> expected{"pos 3", "box Error: Checksum error!", "field device ", "button off"};
    EXPECT_EQ(modal.Events(), expected);
}

// Closing the boxes also drops those still queued: none appears after the
// dialog has begun to close, and their waiters are told all the same.
TEST_F(UiThreadViewTest, ClosingTheBoxesDropsTheQueuedOnes) {
    std::atomic<int> closed{0};
    OnOtherThread([&] { view.PostMessageBox("hint", "Caption", [&] { ++closed; }); });
    view.CloseMessageBoxes();
    view.Drain();
    EXPECT_TRUE(target.Boxes().empty());
    EXPECT_EQ(closed, 1);
}

// A list the monitor queued is applied before the user's choice is read
// at the click: the choice never covers a list the window has not shown.
TEST(UiThreadViewListTest, TheChoiceIsReadAfterTheListsQueuedBeforeIt) {
    class ListTarget final : public RecordingView {
    public:
        void ShowDeviceList(DeviceList list) override { shown = std::move(list); }
        std::vector<std::string> ChosenDevices() override {
            std::vector<std::string> names;
            for (const auto& device : shown.devices) names.push_back(device.name);
            return names;
        }
        DeviceList shown;
    };
    ListTarget target;
    UiThreadView view{target, [] {}};
    std::thread monitor([&] {
        view.ShowDeviceList({"All 2 gamepads", {{"usb:1-1", "usb:1-1, release V1.33"}, {"usb:1-2", "usb:1-2, release V1.32"}}});
    });
    monitor.join();
    EXPECT_TRUE(target.shown.devices.empty()) << "nothing is applied on the calling thread";
    EXPECT_EQ(view.ChosenDevices(), (std::vector<std::string>{"usb:1-1", "usb:1-2"}));
    std::thread gone([&] { view.ShowDeviceList({}); });
    gone.join();
    EXPECT_TRUE(view.ChosenDevices().empty());
}

}  // namespace
}  // namespace updater
