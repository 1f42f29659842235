/*
 * Watches hidraw nodes through a libudev monitor on a thread of its own and passes each event to a
 * HotplugNotifier, which calls back. Start builds the monitor and an eventfd before the thread
 * that uses them; Stop signals the eventfd, joins the thread and only then releases both. m_mutex
 * serialises Start and Stop, and the thread never takes it, so joining under the lock cannot block
 * on it.
 */
#include "platform/linux_udev/udev_hotplug_source.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <thread>

#include "device/hotplug_notifier.h"

namespace updater {

// Evaluated at each Start; a monitor already running keeps its source even if a daemon appears
// later.
std::string UdevEventSourceName(const UdevHotplugOptions& options) {
    return access(options.udevControl.c_str(), F_OK) == 0 ? "udev" : "kernel";
}

namespace {

class UdevHotplugSource final : public HotplugSource {
public:
    UdevHotplugSource(Clock& clock, UdevHotplugOptions options) : m_options(std::move(options)), m_notifier(clock) {}
    ~UdevHotplugSource() override { Stop(); }
    UdevHotplugSource(const UdevHotplugSource&) = delete;
    UdevHotplugSource& operator=(const UdevHotplugSource&) = delete;

    bool Start(std::function<void()> changed) override {
        std::lock_guard lock(m_mutex);
        // Already running: the first callback stays and the new one is dropped.
        if (m_thread.joinable()) return true;
        m_udev = udev_new();
        if (!m_udev) return Fail();
        m_monitor = udev_monitor_new_from_netlink(m_udev, UdevEventSourceName(m_options).c_str());
        if (!m_monitor) return Fail();
        // The node's events only: the HID device's own come before its node
        // exists, and a scan then would find nothing to open.
        if (udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
            udev_monitor_enable_receiving(m_monitor) < 0)
            return Fail();
        m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_stopFd < 0) return Fail();
        // Started before the thread, which may raise an event at once.
        m_notifier.Start(std::move(changed));
        m_thread = std::thread([this] { Run(); });
        return true;
    }

    void Stop() override {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable()) {
            // Any nonzero count makes the eventfd readable and so wakes the endless poll in Run.
            const std::uint64_t one = 1;
            (void)!write(m_stopFd, &one, sizeof one);
            m_thread.join();
        }
        m_notifier.Stop();
        Release();
    }

private:
    void Run() {
        const int monitorFd = udev_monitor_get_fd(m_monitor);
        pollfd fds[2] = {{monitorFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) continue;  // EINTR
            // Checked first, so a stop wins over events still waiting.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            // Each event received is one raw event; the notifier makes one
            // call of the burst.
            while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
                // The device's details are not used; an event only says that something changed.
                udev_device_unref(device);
                m_notifier.Raise();
            }
        }
    }

    bool Fail() {
        Release();
        return false;
    }

    // Resets each member after freeing it, so it can run after a partial Start and again from the
    // destructor.
    void Release() {
        if (m_stopFd >= 0) close(m_stopFd);
        m_stopFd = -1;
        if (m_monitor) udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
        if (m_udev) udev_unref(m_udev);
        m_udev = nullptr;
    }

    const UdevHotplugOptions m_options;
    HotplugNotifier m_notifier;
    std::mutex m_mutex;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_stopFd = -1;
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<HotplugSource> MakeUdevHotplugSource(Clock& clock, UdevHotplugOptions options) {
    return std::make_unique<UdevHotplugSource>(clock, std::move(options));
}

}  // namespace updater
