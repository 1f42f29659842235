#include "platform/linux_hidapi/hidapi_hid_bus.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "device/snapshot_hid_bus.h"
#include "platform/linux_hidapi/hidraw_error.h"
#include "platform/linux_hidapi/hidraw_string_request.h"
#include "platform/linux_hidapi/permission_grace.h"
#include "platform/linux_hidapi/sysfs_hid_scan.h"

namespace updater {

namespace {

// hid_init/hid_exit are process-wide: count the buses that use them.
class HidapiLibrary {
public:
    static bool Acquire() {
        std::lock_guard lock(Mutex());
        if (Users() == 0 && hid_init() != 0) return false;
        ++Users();
        return true;
    }
    static void Release() {
        std::lock_guard lock(Mutex());
        if (Users() > 0 && --Users() == 0) hid_exit();
    }

private:
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static int& Users() {
        static int users = 0;
        return users;
    }
};

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device* device, std::string path) : m_device(device), m_path(std::move(path)) {}
    ~HidapiDevice() override { hid_close(m_device); }
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    std::optional<HidIds> GetAttributes() override {
        // The node's own answer: a second open of an open node costs no
        // device traffic, unlike hidapi's device info, which walks udev's
        // view of the parents and reads their files.
        const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            hidraw_devinfo info{};
            const int got = ioctl(fd, HIDIOCGRAWINFO, &info);
            close(fd);
            if (got == 0) return HidIds{static_cast<std::uint16_t>(info.vendor), static_cast<std::uint16_t>(info.product)};
        }
        hid_device_info* info = hid_get_device_info(m_device);
        if (!info) return std::nullopt;
        return HidIds{info->vendor_id, info->product_id};
    }

    // hidraw offers no way to shorten a write: poll() always finds it
    // writable and write() ignores O_NONBLOCK. The kernel bounds it instead:
    // usbhid sends an output report on the interrupt OUT endpoint, or as a
    // SET_REPORT request on endpoint 0 when there is none, and both wait at
    // most USB_CTRL_SET_TIMEOUT (5 s), not interruptibly, then fail with
    // ETIMEDOUT. So here a write that never completes fails after 5 s, not
    // after `timeoutMs`.
    DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override {
        (void)timeoutMs;
        // hidraw takes the report ID as the first byte, as the report is laid out.
        const int written = hid_write(m_device, report.data(), report.size());
        if (written == static_cast<int>(report.size())) return DeviceStatus::Success();
        if (written >= 0) return HidrawError(0, "wrote " + std::to_string(written) + " of " +
                                                    std::to_string(report.size()) + " bytes", NodePresent());
        return LastError();
    }

    DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
        // hidraw delivers the 64 data bytes without the report ID: put the 0 in front.
        std::uint8_t data[kReportDataSize] = {};
        int n = hid_read_timeout(m_device, data, sizeof data, static_cast<int>(timeoutMs));
        if (n == 0) return HidrawError(0, std::nullopt, NodePresent());
        if (n < 0) return LastError();
        report.fill(0);
        std::copy(data, data + n, report.begin() + 1);
        return DeviceStatus::Success();
    }

    bool GetIndexedString(std::uint32_t stringIndex, std::span<std::uint8_t> buffer) override {
        return HidrawStringRequest(m_path, stringIndex, buffer);
    }

private:
    // errno first: the node's check below may change it.
    DeviceError LastError() {
        const int code = errno;
        return HidrawError(code, Utf8FromWide(hid_error(m_device)), NodePresent());
    }
    bool NodePresent() const { return access(m_path.c_str(), F_OK) == 0 || errno != ENOENT; }

    hid_device* m_device;
    std::string m_path;
};

// Milliseconds since the file at `path` last changed (its ctime).
std::optional<std::uint64_t> NodeAgeMs(const std::string& path) {
    struct stat status{};
    timespec now{};
    if (stat(path.c_str(), &status) != 0 || clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    const std::int64_t ms = (static_cast<std::int64_t>(now.tv_sec) - status.st_ctim.tv_sec) * 1000 +
                            (now.tv_nsec - status.st_ctim.tv_nsec) / 1'000'000;
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

class HidapiHidBus final : public SnapshotHidBus {
public:
    explicit HidapiHidBus(std::string sysfsRoot)
        : m_initialised(HidapiLibrary::Acquire()), m_sysfsRoot(std::move(sysfsRoot)) {}
    ~HidapiHidBus() override {
        if (m_initialised) HidapiLibrary::Release();
    }
    HidapiHidBus(const HidapiHidBus&) = delete;
    HidapiHidBus& operator=(const HidapiHidBus&) = delete;

    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        if (!m_initialised) {
            error = OpenError::kOther;
            return nullptr;
        }
        // hid_open_path does not say why it failed; ask the file system.
        const int refused = AttemptWithPermissionGrace({
            [&] { return access(info.path.c_str(), R_OK | W_OK) == 0 ? 0 : errno; },
            [&] { return NodeAgeMs(info.path); },
            [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
        });
        if (refused != 0) {
            error = refused == EACCES || refused == EPERM ? OpenError::kPermissionDenied
                    : refused == ENOENT                   ? OpenError::kGone
                                                          : OpenError::kOther;
            return nullptr;
        }
        hid_device* device = hid_open_path(info.path.c_str());
        if (!device) {
            error = errno == EBUSY ? OpenError::kBusy : OpenError::kOther;
            return nullptr;
        }
        error = OpenError::kNone;
        return std::make_unique<HidapiDevice>(device, info.path);
    }

private:
    std::vector<HidInterfaceInfo> Enumerate(std::span<const HidIds> only) override {
        // The ids are in the HID bus's device names: one directory listing,
        // however many foreign devices there are. (hidapi's enumeration by
        // ids still asks udev about every node.)
        if (!only.empty()) return FindHidrawByIds(m_sysfsRoot, only);
        std::vector<HidInterfaceInfo> present;
        if (!m_initialised) return present;
        hid_device_info* list = hid_enumerate(0, 0);
        for (hid_device_info* it = list; it; it = it->next)
            present.push_back({it->path ? it->path : "", HidIds{it->vendor_id, it->product_id}});
        hid_free_enumeration(list);
        return present;
    }

    bool m_initialised;
    const std::string m_sysfsRoot;
};

}  // namespace

std::unique_ptr<HidBus> MakeHidapiHidBus(std::string sysfsRoot) {
    return std::make_unique<HidapiHidBus>(std::move(sysfsRoot));
}

}  // namespace updater
