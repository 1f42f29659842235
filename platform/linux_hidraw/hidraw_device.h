// An open hidraw node, spoken to with write, poll and read on its own
// descriptor, so that a failure keeps the code of the call that failed.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "device/hid_bus.h"
#include "platform/linux_hidraw/place_lock.h"

namespace updater {

// The system calls on the descriptor: a seam, so that tests can make them
// fail as a device would.
struct HidrawCalls {
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(pollfd* fds, nfds_t count, int timeoutMs)> poll;
    std::function<ssize_t(int fd, void* data, std::size_t size)> read;
};

// The real ones.
HidrawCalls SystemHidrawCalls();

class HidrawDevice final : public HidDevice {
public:
    // Takes `fd` (open for reading and writing) and closes it. `path` is the
    // node's, asked whether it still exists when a call fails.
    HidrawDevice(int fd, std::string path, HidrawCalls calls = SystemHidrawCalls());
    ~HidrawDevice() override;
    HidrawDevice(const HidrawDevice&) = delete;
    HidrawDevice& operator=(const HidrawDevice&) = delete;

    // The open descriptor, for what else must be done on the same open
    // file (a lock on the node).
    int Descriptor() const { return m_fd; }

    // Keeps this program's hold on the device's place for as long as the
    // node is open; it goes after the node is closed.
    void KeepPlace(PlaceHold place) { m_place = std::move(place); }

    std::optional<HidIds> GetAttributes() override;
    DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override;
    DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override;
    bool GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override;

private:
    bool NodePresent() const;

    PlaceHold m_place;
    int m_fd;
    std::string m_path;
    HidrawCalls m_calls;
};

}  // namespace updater
