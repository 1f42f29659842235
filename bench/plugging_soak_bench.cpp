// A week of plugging, in fake time: the dialog's logic with the emulated bus
// and its hotplug source, while a device arrives and leaves every few
// seconds, other vendors' devices come and go, an interface of ours now and
// then refuses to be opened, and now and then the user runs an update.
// Open files, threads and heap in use are taken once the dialog has settled
// and again at the end; a monitor that leaks shows it as growth.
//   build/bin/plugging_soak_bench [--quick]   (--quick: one simulated day)
#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/dialog_controller.h"
#include "bench/virtual_clock.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/emulated_hotplug_source.h"
#include "update/update_messages.h"
#include "tests/support/null_view.h"
#include "tests/support/products.h"
#include "tests/support/update_rig.h"

namespace {

using namespace updater;
using bench::VirtualClock;
using testing::DeviceConfigFor;
using testing::ReceiverProduct;

constexpr std::uint64_t kSecond = 1000;
constexpr std::uint64_t kMinute = 60 * kSecond;
constexpr std::uint64_t kHour = 60 * kMinute;
constexpr std::uint64_t kDay = 24 * kHour;

// The driver, the monitor and the hotplug source's thread.
constexpr int kClockThreads = 3;
// The emulated device's own trace keeps this many lines; the rest go to the file.
constexpr std::size_t kSoakTraceLines = 64;

std::size_t EntriesIn(const char* folder) {
    std::size_t count = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
        closedir(dir);
    }
    return count;
}

struct Usage {
    long fds = 0;  // without the one that lists them
    long threads = 0;
    long heapBytes = 0;
};

Usage Measure() {
    return {static_cast<long>(EntriesIn("/proc/self/fd")) - 1, static_cast<long>(EntriesIn("/proc/self/task")),
            static_cast<long>(mallinfo2().uordblks)};
}

// Counts what the user was shown; boxes close at once, as an OK pressed.
class CountingView final : public testing::NullView {
public:
    void ShowMessageBox(std::string_view, std::string_view caption) override {
        (caption == kCaptionOk ? verified : otherBoxes).fetch_add(1);
    }
    std::atomic<long> verified{0};
    std::atomic<long> otherBoxes{0};
};

struct SoakCounts {
    long arrivals = 0;
    long foreignArrivals = 0;
    long refusals = 0;
    long updateClicks = 0;
};

class PluggingSoak {
public:
    PluggingSoak()
        : m_hotplug(m_bus, m_clock),
          m_controller(ReceiverProduct::kProfile, ReceiverProduct::Package(),
                       {m_bus, m_clock, m_view, nullptr, &m_hotplug,
                        [](const std::vector<ScanReport::Unopened>&) { return std::string("not allowed"); }, {}}) {
        m_device = std::make_shared<EmulatedDevice>(m_clock, DeviceConfigFor<ReceiverProduct>(0x0101));
        m_device->Trace().KeepLast(kSoakTraceLines);
        std::string reason;
        m_device->Trace().OpenFile("/dev/null", reason);
        m_device->Unplug();
        m_bus.AddDevice(m_device);
    }
    ~PluggingSoak() { m_controller.CloseAndWait(); }

    void Start() { m_controller.OnInitDialog(); }

    // Plays `ms` of the user's week from where the last call ended.
    void Run(std::uint64_t ms) {
        const std::uint64_t end = m_clock.NowMs() + ms;
        while (m_clock.NowMs() < end) Round();
    }

    const SoakCounts& Counts() const { return m_counts; }
    const CountingView& View() const { return m_view; }
    std::uint64_t TraceLines() { return m_device->Trace().Counts().Lines(); }

private:
    std::uint64_t Between(std::uint64_t low, std::uint64_t high) {
        return std::uniform_int_distribution<std::uint64_t>(low, high)(m_random);
    }
    bool OneIn(int n) { return std::uniform_int_distribution<int>(1, n)(m_random) == 1; }

    // The device in for a few seconds and out for a few; with it, what else
    // happens on the bus now and then.
    void Round() {
        m_device->Plug();
        ++m_counts.arrivals;
        if (OneIn(6)) ForeignComesOrGoes();
        if (OneIn(300)) Refusal();
        m_clock.SleepFor(static_cast<std::uint32_t>(Between(2, 5) * kSecond));
        if (OneIn(1200)) Update();
        m_device->Unplug();
        m_clock.SleepFor(static_cast<std::uint32_t>(Between(1, 5) * kSecond));
    }

    void ForeignComesOrGoes() {
        if (m_foreign.size() < 3 && (m_foreign.empty() || OneIn(2))) {
            const auto product = static_cast<std::uint16_t>(0xC000 + Between(0, 0xFF));
            m_foreign.push_back(m_bus.AddForeign({{0x046D, product}}));
            ++m_counts.foreignArrivals;
        } else {
            m_bus.RemoveForeign(m_foreign.front());
            m_foreign.erase(m_foreign.begin());
        }
    }

    // One of ours that may not be opened, for a while.
    void Refusal() {
        const std::string path = m_bus.AddForeign({kBootloaderIds, OpenErrorKind::kPermissionDenied});
        ++m_counts.refusals;
        m_clock.SleepFor(static_cast<std::uint32_t>(3 * kSecond));
        m_bus.RemoveForeign(path);
    }

    // A full update, with the device left in until it has ended.
    void Update() {
        ++m_counts.updateClicks;
        m_controller.OnUpdateClicked();
        for (int i = 0; i < 600; ++i) {
            m_clock.SleepFor(static_cast<std::uint32_t>(kSecond));
            if (!m_controller.Updating() && i > 0) break;
        }
    }

    VirtualClock m_clock{kClockThreads};
    EmulatedHidBus m_bus;
    EmulatedHotplugSource m_hotplug;
    CountingView m_view;
    DialogController m_controller;
    std::shared_ptr<EmulatedDevice> m_device;
    std::vector<std::string> m_foreign;
    std::mt19937 m_random{20261216};
    SoakCounts m_counts;
};

void Row(const std::string& figure, const std::string& value, const char* goal, bool met) {
    std::printf("%-58s %-22s %-14s %s\n", figure.c_str(), value.c_str(), goal, met ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::uint64_t days = quick ? 1 : 7;

    PluggingSoak soak;
    soak.Start();
    // Settled: the dialog is up, the device has been seen, every thread runs.
    soak.Run(kMinute);
    const Usage start = Measure();
    soak.Run(days * kDay - kMinute);
    const Usage end = Measure();

    const auto& counts = soak.Counts();
    std::printf("%ld arrivals, %ld foreign arrivals, %ld refusals, %ld update clicks (%ld verified, %ld other "
                "boxes), %llu trace lines\n",
                counts.arrivals, counts.foreignArrivals, counts.refusals, counts.updateClicks,
                soak.View().verified.load(), soak.View().otherBoxes.load(),
                static_cast<unsigned long long>(soak.TraceLines()));
    const std::string name = "9. " + std::to_string(days) + " days of plugging (fake time): growth of ";
    Row(name + "fds", std::to_string(end.fds - start.fds), "0", end.fds == start.fds);
    Row(name + "threads", std::to_string(end.threads - start.threads), "0", end.threads == start.threads);
    const long heap = end.heapBytes - start.heapBytes;
    Row(name + "heap", std::to_string(heap) + " B", "< 64 KiB", heap < 64 * 1024);
    return 0;
}
