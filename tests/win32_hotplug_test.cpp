// The Windows hotplug source's own logic against a fake of the calls: a HID
// interface's arrival or removal, delivered as WM_DEVICECHANGE to the
// dialog's window or to the source's message-only window, becomes one call
// per burst; other device messages none; registrations and the window are
// undone on Stop and on a failed start.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "device/hotplug_notifier.h"
#include "platform/win32_hotplug/win32_hotplug_source.h"
#include "tests/support/manual_clock.h"

namespace updater::win32 {
namespace {

// lParam stands for the broadcast header: its value is the device type.
constexpr std::intptr_t kInterfaceHeader = kDbtDevTypDeviceInterface;
constexpr std::intptr_t kVolumeHeader = 2;  // DBT_DEVTYP_VOLUME

class FakeNotificationCalls final : public NotificationCalls {
public:
    std::optional<NotificationHandle> RegisterHidNotification(WindowHandle window) override {
        std::lock_guard lock(m_mutex);
        if (registerFails) return std::nullopt;
        registeredOn = window;
        ++registrations;
        return reinterpret_cast<NotificationHandle>(0x7000);
    }
    void Unregister(NotificationHandle) override {
        std::lock_guard lock(m_mutex);
        --registrations;
    }
    std::uint32_t BroadcastDeviceType(std::intptr_t lParam) override { return static_cast<std::uint32_t>(lParam); }

    std::optional<WindowHandle> CreateMessageWindow(
        std::function<void(std::uintptr_t, std::intptr_t)> onDeviceChange) override {
        std::lock_guard lock(m_mutex);
        if (createFails) return std::nullopt;
        m_handler = std::move(onDeviceChange);
        windowThread = std::this_thread::get_id();
        windowOpen = true;
        return kOwnWindow;
    }
    // Delivers posted messages on the window's thread until it is closed.
    void RunMessageLoop(WindowHandle window) override {
        EXPECT_EQ(window, kOwnWindow);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_posted.wait(lock, [&] { return !m_queue.empty() || m_closing; });
            if (m_queue.empty()) break;
            auto [wParam, lParam] = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            m_handler(wParam, lParam);
            lock.lock();
        }
        windowOpen = false;
        m_closing = false;
    }
    void CloseMessageWindow(WindowHandle window) override {
        EXPECT_EQ(window, kOwnWindow);
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_posted.notify_all();
    }

    // A WM_DEVICECHANGE posted to the message-only window.
    void Post(std::uintptr_t wParam, std::intptr_t lParam) {
        std::lock_guard lock(m_mutex);
        m_queue.emplace_back(wParam, lParam);
        m_posted.notify_all();
    }

    static inline WindowHandle const kOwnWindow = reinterpret_cast<WindowHandle>(0x5000);
    bool registerFails = false;
    bool createFails = false;
    WindowHandle registeredOn = nullptr;
    int registrations = 0;
    bool windowOpen = false;
    std::thread::id windowThread;

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::pair<std::uintptr_t, std::intptr_t>> m_queue;
    bool m_closing = false;
    std::function<void(std::uintptr_t, std::intptr_t)> m_handler;
};

class Win32HotplugTest : public ::testing::Test {
protected:
    // Runs `deliver` at the current fake time and lets the quiet window
    // pass; returns the calls of `changed` so far. Where a call is expected,
    // waits until the source is idle after it. Where none is, a wrong call
    // would still show in the count of a later step.
    template <class Deliver>
    int CallsAfter(Deliver deliver, bool callExpected = true) {
        const std::uint64_t at = clock.NowMs();
        deliver();
        if (!callExpected) {
            clock.Advance(kHotplugQuietMs);
            return calls;
        }
        EXPECT_TRUE(clock.WaitForSleepUntil(at + kHotplugQuietMs));
        clock.Advance(kHotplugQuietMs);
        EXPECT_TRUE(clock.WaitForSleepUntil(at + kHotplugQuietMs + HotplugNotifier::kIdleSleepMs));
        return calls;
    }

    testing::ManualClock clock;
    std::shared_ptr<FakeNotificationCalls> calls_ = std::make_shared<FakeNotificationCalls>();
    std::atomic<int> calls{0};
};

TEST_F(Win32HotplugTest, OnItsOwnWindowOneArrivalOfSeveralInterfacesMakesOneCall) {
    auto source = MakeMessageWindowHotplugSource(calls_, clock);
    ASSERT_TRUE(source->Start([&] { ++calls; }));
    EXPECT_TRUE(calls_->windowOpen);
    EXPECT_NE(calls_->windowThread, std::this_thread::get_id()) << "the window has a thread of its own";
    EXPECT_EQ(calls_->registeredOn, FakeNotificationCalls::kOwnWindow);
    ASSERT_TRUE(clock.WaitForSleepUntil(clock.NowMs() + HotplugNotifier::kIdleSleepMs));

    EXPECT_EQ(CallsAfter([&] {
                  for (int i = 0; i < 3; ++i) calls_->Post(kDbtDeviceArrival, kInterfaceHeader);
              }),
              1);
    EXPECT_EQ(CallsAfter([&] { calls_->Post(kDbtDeviceRemoveComplete, kInterfaceHeader); }), 2);

    source->Stop();
    EXPECT_FALSE(calls_->windowOpen);
    EXPECT_EQ(calls_->registrations, 0);
    source->Stop();
}

TEST_F(Win32HotplugTest, OnlyAHidInterfacesArrivalOrRemovalCounts) {
    const WindowHandle dialog = reinterpret_cast<WindowHandle>(0x1234);
    auto source = MakeWindowHotplugSource(calls_, clock, dialog);
    source->OnDeviceChange(kDbtDeviceArrival, kInterfaceHeader);  // before Start: nobody listens
    ASSERT_TRUE(source->Start([&] { ++calls; }));
    EXPECT_EQ(calls_->registeredOn, dialog);
    EXPECT_FALSE(calls_->windowOpen) << "the dialog's window needs no window of the source's";
    ASSERT_TRUE(clock.WaitForSleepUntil(clock.NowMs() + HotplugNotifier::kIdleSleepMs));

    struct Case {
        const char* what;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        int calls;
    };
    const Case cases[] = {
        {"DBT_DEVNODES_CHANGED", 0x0007, 0, 0},
        {"DBT_DEVICEQUERYREMOVE", 0x8001, kInterfaceHeader, 0},
        {"a HID interface's arrival", kDbtDeviceArrival, kInterfaceHeader, 1},
        {"a volume's arrival", kDbtDeviceArrival, kVolumeHeader, 1},
        {"arrival without a header", kDbtDeviceArrival, 0, 1},
        {"a HID interface's removal", kDbtDeviceRemoveComplete, kInterfaceHeader, 2},
    };
    int before = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(CallsAfter([&] { source->OnDeviceChange(c.wParam, c.lParam); }, c.calls > before), c.calls)
            << c.what;
        before = c.calls;
    }

    source->Stop();
    EXPECT_EQ(calls_->registrations, 0);
    source->OnDeviceChange(kDbtDeviceArrival, kInterfaceHeader);
    clock.Advance(10 * kHotplugQuietMs);
    EXPECT_EQ(calls, 2) << "nothing after Stop";
}

TEST_F(Win32HotplugTest, AStartThatCannotRegisterOrMakeItsWindowFailsAndLeavesNothing) {
    calls_->registerFails = true;
    auto own = MakeMessageWindowHotplugSource(calls_, clock);
    EXPECT_FALSE(own->Start([&] { ++calls; }));
    EXPECT_FALSE(calls_->windowOpen) << "the window made for it is closed again";
    auto onDialog = MakeWindowHotplugSource(calls_, clock, reinterpret_cast<WindowHandle>(0x1234));
    EXPECT_FALSE(onDialog->Start([&] { ++calls; }));

    calls_->registerFails = false;
    calls_->createFails = true;
    EXPECT_FALSE(own->Start([&] { ++calls; }));
    EXPECT_EQ(calls_->registrations, 0);
    own->Stop();
    onDialog->Stop();
}

}  // namespace
}  // namespace updater::win32
