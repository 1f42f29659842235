#include "platform/linux_hidraw/hidraw_hid_bus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "device/system_hid_bus.h"
#include "platform/linux_hidraw/device_lock.h"
#include "platform/linux_hidraw/hidraw_device.h"
#include "platform/linux_hidraw/hidraw_error.h"
#include "platform/linux_hidraw/permission_grace.h"
#include "platform/linux_hidraw/sysfs_hid_scan.h"
#include "platform/linux_hidraw/usb_location.h"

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

// This program's claim on a place: a share of its lock, as an open's is.
class HidrawPlaceClaim final : public PlaceClaim {
public:
    explicit HidrawPlaceClaim(PlaceHold hold) : m_hold(std::move(hold)) {}

private:
    PlaceHold m_hold;
};

}  // namespace

bool HidrawHidBus::HoldPlace(const HidInterfaceInfo& info, PlaceHold& hold, OpenError& error) {
    const auto directory = FindUsbPortDirectory(m_sysfsRoot, info.location);
    if (!directory) {
        hold = PlaceHold();
        error = OpenError();
        return true;
    }
    return PlaceLockTable::OfProcess().Acquire(*directory, m_procRoot, hold, error);
}

PlaceClaimHandle HidrawHidBus::ClaimPlace(const HidInterfaceInfo& info, OpenError& error) {
    PlaceHold hold;
    if (!HoldPlace(info, hold, error)) return nullptr;
    return std::make_unique<HidrawPlaceClaim>(std::move(hold));
}

HidDeviceHandle HidrawHidBus::Open(const HidInterfaceInfo& info, OpenError& error) {
    // The place first: the node of a device another program has claimed
    // (the bootloader it is switching a receiver into) is not even opened.
    PlaceHold place;
    if (!HoldPlace(info, place, error)) return nullptr;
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
    // Before anything is written: another program's open of the node keeps
    // it, and this one sends nothing.
    if (!LockExclusive(fd, m_procRoot, error)) {
        close(fd);
        return nullptr;
    }
    auto device = std::make_unique<HidrawDevice>(fd, info.path);
    device->KeepPlace(std::move(place));
    return device;
}

std::vector<HidInterfaceInfo> HidrawHidBus::Enumerate(std::span<const HidIds> only) {
    // The ids are in the HID bus's device names: a scan for ours costs one
    // directory listing, however many foreign devices there are.
    return only.empty() ? FindEveryHidraw(m_sysfsRoot) : FindHidrawByIds(m_sysfsRoot, only);
}

std::unique_ptr<HidBus> MakeSystemHidBus() { return std::make_unique<HidrawHidBus>("/sys"); }

}  // namespace updater
