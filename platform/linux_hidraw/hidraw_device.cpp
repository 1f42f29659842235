#include "platform/linux_hidraw/hidraw_device.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/linux_hidraw/hidraw_error.h"
#include "platform/linux_usb/usb_string_request.h"

namespace updater {

namespace {

// Bounds the string request's control transfer like a report read.
constexpr unsigned kStringRequestTimeoutMs = 1000;

}  // namespace

HidrawCalls SystemHidrawCalls() {
    return {
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); },
        [](int fd, void* data, std::size_t size) { return ::read(fd, data, size); },
    };
}

HidrawDevice::HidrawDevice(int fd, std::string path, HidrawCalls calls)
    : m_fd(fd), m_path(std::move(path)), m_calls(std::move(calls)) {}

HidrawDevice::~HidrawDevice() { close(m_fd); }

std::optional<HidIds> HidrawDevice::GetAttributes() {
    // The node's own answer, which costs no device traffic.
    hidraw_devinfo info{};
    if (ioctl(m_fd, HIDIOCGRAWINFO, &info) != 0) return std::nullopt;
    return HidIds{static_cast<std::uint16_t>(info.vendor), static_cast<std::uint16_t>(info.product)};
}

// hidraw offers no way to shorten a write: poll() always finds it writable
// and write() ignores O_NONBLOCK. The kernel bounds it instead: usbhid sends
// an output report on the interrupt OUT endpoint, or as a SET_REPORT request
// on endpoint 0 when there is none, and both wait at most
// USB_CTRL_SET_TIMEOUT (5 s), not interruptibly, then fail with ETIMEDOUT.
// So here a write that never completes fails after 5 s, not after
// `timeoutMs`.
DeviceStatus HidrawDevice::WriteReport(const HidReport& report, std::uint32_t timeoutMs) {
    (void)timeoutMs;
    // hidraw takes the report ID as the first byte, as the report is laid out.
    ssize_t written;
    do {
        written = m_calls.write(m_fd, report.data(), report.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(report.size())) return DeviceStatus::Success();
    if (written >= 0) return HidrawShortWrite(static_cast<std::size_t>(written), report.size(), NodePresent());
    const int code = errno;
    return HidrawError(code, NodePresent());
}

DeviceStatus HidrawDevice::ReadReport(HidReport& report, std::uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd wait{m_fd, POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = m_calls.poll(&wait, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
        if (ready > 0) break;
        if (ready == 0) return HidrawTimeout(NodePresent());
        // A signal that broke into the wait ends no read: it waits on for
        // the time left.
        if (errno != EINTR) {
            const int code = errno;
            return HidrawError(code, NodePresent());
        }
    }
    // hidraw tells a removed device by hanging up; poll itself succeeded and
    // set no errno, so the code is the one a write would now get.
    if (wait.revents & (POLLHUP | POLLERR)) return HidrawError(ENODEV, NodePresent());
    if (wait.revents & POLLNVAL) return HidrawError(EBADF, NodePresent());

    // hidraw delivers the 64 data bytes without the report ID: put the 0 in front.
    std::uint8_t data[kReportDataSize] = {};
    ssize_t n;
    do {
        n = m_calls.read(m_fd, data, sizeof data);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno == EAGAIN)) return HidrawTimeout(NodePresent());
    if (n < 0) {
        const int code = errno;
        return HidrawError(code, NodePresent());
    }
    report.fill(0);
    std::copy(data, data + n, report.begin() + 1);
    return DeviceStatus::Success();
}

bool HidrawDevice::GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) {
    return UsbStringRequest(m_path, stringIndex, buffer, kStringRequestTimeoutMs);
}

bool HidrawDevice::NodePresent() const { return access(m_path.c_str(), F_OK) == 0 || errno != ENOENT; }

}  // namespace updater
