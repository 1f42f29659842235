#include "platform/win32_hotplug/win32_hotplug_source.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "device/hotplug_notifier.h"

namespace updater::win32 {

namespace {

class Source final : public Win32HotplugSource {
public:
    // `window` null: a message-only window of its own.
    Source(std::shared_ptr<NotificationCalls> calls, Clock& clock, WindowHandle window)
        : m_calls(std::move(calls)), m_notifier(clock), m_window(window), m_ownWindow(window == nullptr) {}
    ~Source() override { Stop(); }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool Start(std::function<void()> changed) override {
        std::lock_guard lock(m_mutex);
        if (m_started) return true;
        m_notifier.Start(std::move(changed));
        if (!(m_ownWindow ? StartOwnWindow() : StartOnWindow())) {
            m_notifier.Stop();
            return false;
        }
        m_started = true;
        return true;
    }

    void Stop() override {
        std::lock_guard lock(m_mutex);
        if (m_started) {
            if (m_ownWindow) {
                m_calls->CloseMessageWindow(m_window);
                m_thread.join();  // the thread unregisters when its loop ends
                m_window = nullptr;
            } else {
                m_calls->Unregister(m_notification);
            }
            m_started = false;
        }
        m_notifier.Stop();
    }

    void OnDeviceChange(std::uintptr_t wParam, std::intptr_t lParam) override {
        // Arrivals and removals of the interfaces registered for; not the
        // queries before a removal, nor the unspecific DBT_DEVNODES_CHANGED.
        if (wParam != kDbtDeviceArrival && wParam != kDbtDeviceRemoveComplete) return;
        if (m_calls->BroadcastDeviceType(lParam) != kDbtDevTypDeviceInterface) return;
        m_notifier.Raise();
    }

private:
    bool StartOnWindow() {
        auto notification = m_calls->RegisterHidNotification(m_window);
        if (!notification) return false;
        m_notification = *notification;
        return true;
    }

    // The window must belong to the thread that runs its message loop:
    // both happen on the source's thread, which tells how its start went.
    bool StartOwnWindow() {
        std::mutex mutex;
        std::condition_variable told;
        std::optional<bool> started;
        m_thread = std::thread([&, this] {
            auto window = m_calls->CreateMessageWindow(
                [this](std::uintptr_t wParam, std::intptr_t lParam) { OnDeviceChange(wParam, lParam); });
            std::optional<NotificationHandle> notification;
            if (window) notification = m_calls->RegisterHidNotification(*window);
            {
                // Told under the lock: the waiting Start may return, and
                // these locals end, as soon as it is released.
                std::lock_guard tell(mutex);
                if (window) m_window = *window;
                started = notification.has_value();
                told.notify_one();
            }
            if (!window) return;
            if (!notification) m_calls->CloseMessageWindow(*window);  // the loop then just destroys it
            m_calls->RunMessageLoop(*window);
            if (notification) m_calls->Unregister(*notification);
        });
        std::unique_lock wait(mutex);
        told.wait(wait, [&] { return started.has_value(); });
        if (*started) return true;
        wait.unlock();
        m_thread.join();
        m_window = nullptr;
        return false;
    }

    const std::shared_ptr<NotificationCalls> m_calls;
    HotplugNotifier m_notifier;
    std::mutex m_mutex;
    WindowHandle m_window;
    const bool m_ownWindow;
    NotificationHandle m_notification = nullptr;
    bool m_started = false;
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<Win32HotplugSource> MakeWindowHotplugSource(std::shared_ptr<NotificationCalls> calls, Clock& clock,
                                                            WindowHandle window) {
    return std::make_unique<Source>(std::move(calls), clock, window);
}

std::unique_ptr<Win32HotplugSource> MakeMessageWindowHotplugSource(std::shared_ptr<NotificationCalls> calls,
                                                                   Clock& clock) {
    return std::make_unique<Source>(std::move(calls), clock, nullptr);
}

}  // namespace updater::win32
