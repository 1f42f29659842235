#include "platform/linux_hidraw/hidraw_hid_bus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "device/system_hid_bus.h"
#include "platform/linux_hidraw/hidraw_device.h"
#include "platform/linux_hidraw/hidraw_error.h"
#include "platform/linux_hidraw/permission_grace.h"
#include "platform/linux_hidraw/sysfs_hid_scan.h"

namespace updater {

namespace {

// Milliseconds since the file at `path` last changed (its ctime).
std::optional<std::uint64_t> NodeAgeMs(const std::string& path) {
    struct stat status{};
    timespec now{};
    if (stat(path.c_str(), &status) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    const std::int64_t ms = (static_cast<std::int64_t>(now.tv_sec) - status.st_ctim.tv_sec) * 1000 +
                            (now.tv_nsec - status.st_ctim.tv_nsec) / 1'000'000;
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

HidDeviceHandle HidrawHidBus::Open(const HidInterfaceInfo& info, OpenError& error) {
    int fd = -1;
    const int refused = AttemptWithPermissionGrace({
        [&] {
            fd = open(info.path.c_str(), O_RDWR | O_CLOEXEC);
            return fd >= 0 ? 0 : errno;
        },
        [&] { return NodeAgeMs(info.path); },
        [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
    });
    if (refused != 0) {
        error = HidrawOpenError(refused);
        return nullptr;
    }
    error = OpenError();
    return std::make_unique<HidrawDevice>(fd, info.path);
}

std::vector<HidInterfaceInfo> HidrawHidBus::Enumerate(std::span<const HidIds> only) {
    // The ids are in the HID bus's device names: a scan for ours costs one
    // directory listing, however many foreign devices there are.
    return only.empty() ? FindEveryHidraw(m_sysfsRoot) : FindHidrawByIds(m_sysfsRoot, only);
}

std::unique_ptr<HidBus> MakeSystemHidBus() { return std::make_unique<HidrawHidBus>("/sys"); }

}  // namespace updater
