// Arrival through the real kernel's events: waits on the Linux hotplug
// source while the host attaches the receiver's bootloader (several times),
// runs the bootloader search on each wake-up, and reports, from the guest's
// clock, the time from the hidraw node's appearance (its change time, set
// when devtmpfs made it) to the end of the first report written to it. Run
// inside the end-to-end guest by tests/e2e_usb/bench-hotplug.
//
//   guest_hotplug_bench [--arrivals N] [--announce FILE]
//
// Before each arrival it writes "E2E hotplug waiting I" to FILE (the
// console, which the host watches), after it "E2E hotplug found I". Prints
// one line of key=value pairs:
//   hotplug_bench source=kernel|udev arrivals=N found=F
//                 node_to_first_write_median_ms=... min_ms=... max_ms=...
//                 node_to_wake_median_ms=... wake_to_first_write_median_ms=...
//                 and the search's phases until that report: snapshot_, open_,
//                 attributes_, write_median_ms; wakeups=W
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/bootloader_link.h"
#include "firmware/device_profile.h"
#include "bench/bench_clock.h"
#include "bench/timed_hid_bus.h"
#include "common/system_clock.h"
#include "device/system_hid_bus.h"
#include "platform/linux_udev/udev_hotplug_source.h"

namespace {

using namespace updater;
using bench::Median;

double RealtimeMs(const timespec& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6; }

double NowRealtimeMs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return RealtimeMs(now);
}

// Passes everything on and notes when the first report written through it
// since Arm() ended.
class FirstWriteBus final : public HidBus {
public:
    explicit FirstWriteBus(HidBus& inner) : m_inner(inner) {}
    void Arm() { firstWriteMs = 0; }
    void BeginScan(std::span<const HidIds> only) override { m_inner.BeginScan(only); }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override { return m_inner.InterfaceAt(index); }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override {
        auto device = m_inner.Open(info, error);
        return device ? std::make_unique<Device>(std::move(device), *this) : nullptr;
    }
    PlaceClaimHandle ClaimPlace(const HidInterfaceInfo& info, OpenError& error) override {
        return m_inner.ClaimPlace(info, error);
    }
    double firstWriteMs = 0;

private:
    class Device final : public HidDevice {
    public:
        Device(HidDeviceHandle inner, FirstWriteBus& bus) : m_inner(std::move(inner)), m_bus(bus) {}
        std::optional<HidIds> GetAttributes() override { return m_inner->GetAttributes(); }
        DeviceStatus WriteReport(const HidReport& report, std::uint32_t timeoutMs) override {
            DeviceStatus written = m_inner->WriteReport(report, timeoutMs);
            if (m_bus.firstWriteMs == 0) m_bus.firstWriteMs = NowRealtimeMs();
            return written;
        }
        DeviceStatus ReadReport(HidReport& report, std::uint32_t timeoutMs) override {
            return m_inner->ReadReport(report, timeoutMs);
        }
        bool GetIndexedString(std::uint32_t index, std::span<std::uint8_t> buffer) override {
            return m_inner->GetIndexedString(index, buffer);
        }

    private:
        HidDeviceHandle m_inner;
        FirstWriteBus& m_bus;
    };
    HidBus& m_inner;
};

void Announce(const char* file, const char* what, int arrival) {
    if (!file) return;
    if (FILE* out = std::fopen(file, "w")) {
        std::fprintf(out, "E2E hotplug %s %d\n", what, arrival);
        std::fclose(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int arrivals = 5;
    const char* announce = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--arrivals") == 0) arrivals = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--announce") == 0) announce = argv[i + 1];
    }

    SystemClock clock;
    auto system = MakeSystemHidBus();
    bench::TimedHidBus timed(*system);
    FirstWriteBus bus(timed);
    BootloaderLink link(bus);

    std::mutex mutex;
    std::condition_variable woken;
    long wakeups = 0;
    auto source = MakeUdevHotplugSource(clock);
    if (!source->Start([&] {
            std::lock_guard lock(mutex);
            ++wakeups;
            woken.notify_all();
        })) {
        std::printf("hotplug_bench source=none\n");
        return 1;
    }

    std::vector<double> nodeToWrite, wakeToWrite, nodeToWake, snapshots, opens, attributes, writes;
    long seen = 0;
    for (int arrival = 1; arrival <= arrivals; ++arrival) {
        Announce(announce, "waiting", arrival);
        bool found = false;
        double wokenMs = 0;
        ScanReport report;
        while (!found) {
            std::unique_lock lock(mutex);
            if (!woken.wait_for(lock, std::chrono::seconds(60), [&] { return wakeups > seen; })) break;
            seen = wakeups;
            lock.unlock();
            wokenMs = NowRealtimeMs();
            bus.Arm();
            timed.phases = {};
            report = {};
            found = FindBootloaderDevice(link, kReceiverProfile.identityByte, nullptr, &report).has_value();
        }
        if (!found) break;
        std::string node;
        for (const auto& examined : report.examined)
            if (examined.matched) node = examined.path;
        struct stat status{};
        if (stat(node.c_str(), &status) == 0) {
            nodeToWrite.push_back(bus.firstWriteMs - RealtimeMs(status.st_ctim));
            wakeToWrite.push_back(bus.firstWriteMs - wokenMs);
            nodeToWake.push_back(wokenMs - RealtimeMs(status.st_ctim));
            snapshots.push_back(timed.phases.snapshotUs / 1e3);
            opens.push_back(timed.phases.openUs / 1e3);
            attributes.push_back(timed.phases.attributesUs / 1e3);
            writes.push_back(timed.phases.writeUs / 1e3);
        }
        link.Close();
        Announce(announce, "found", arrival);
        // The host removes it; the next arrival starts once its node is gone.
        for (int i = 0; i < 6000 && stat(node.c_str(), &status) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    source->Stop();

    auto [low, high] = std::minmax_element(nodeToWrite.begin(), nodeToWrite.end());
    std::printf("hotplug_bench source=%s arrivals=%d found=%zu node_to_first_write_median_ms=%.1f min_ms=%.1f "
                "max_ms=%.1f node_to_wake_median_ms=%.1f wake_to_first_write_median_ms=%.1f snapshot_median_ms=%.2f "
                "open_median_ms=%.1f attributes_median_ms=%.2f write_median_ms=%.1f wakeups=%ld\n",
                UdevEventSourceName().c_str(), arrivals, nodeToWrite.size(), Median(nodeToWrite),
                nodeToWrite.empty() ? 0.0 : *low, nodeToWrite.empty() ? 0.0 : *high, Median(nodeToWake),
                Median(wakeToWrite), Median(snapshots), Median(opens), Median(attributes), Median(writes), wakeups);
    return static_cast<int>(nodeToWrite.size()) == arrivals ? 0 : 1;
}
