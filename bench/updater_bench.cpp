// The updater's costs as users feel them, measured side by side in one run:
//   1. a full update against the full-speed USB bus bound,
//   2. the engine's own overhead per report (unpaced emulated device),
//   3. the monitor's idle cost, and enumerations per scan,
//   5. time from a device's arrival to Update enabled, and from removal to
//      emptied fields.
// Prints one table row per figure, with its goal. Medians, not single runs:
// this machine is shared and noisy.
//
//   build/bin/updater_bench [--quick]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog_controller.h"
#include "bench/bench_clock.h"
#include "common/system_clock.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/emulated_hotplug_source.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_view.h"
#include "tests/support/update_rig.h"
#include "tests/support/null_view.h"

namespace {

using namespace updater;
using testing::DeviceConfigFor;
using testing::FakeClock;
using testing::GamepadProduct;
using testing::ReceiverProduct;

using testing::NullView;
using bench::Median;
using bench::MonotonicMs;
using bench::ProcessCpuMs;
using bench::ThreadCpuMs;

void Row(const char* figure, const std::string& value, const char* goal, bool met) {
    std::printf("%-58s %-22s %-14s %s\n", figure, value.c_str(), goal, met ? "met" : "NOT MET");
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// One full update against a fresh emulated device; returns the device.
template <class Profile>
std::shared_ptr<EmulatedDevice> FullUpdate(FakeClock& clock, double* cpuMs = nullptr) {
    EmulatedHidBus bus;
    auto device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<Profile>(0x0100));
    bus.AddDevice(device);
    BootloaderLink link(bus);
    testing::RecordingSink sink;
    const double start = ThreadCpuMs();
    auto release = FindBootloaderDevice(link, Profile::kIdentityByte);
    if (!release || UpdateFirmware(link, {Profile::Package(), Profile::kProfile, *release, false}, sink).Result() !=
                        UpdateResult::kVerified)
        std::fprintf(stderr, "the update did not verify\n");
    if (cpuMs) *cpuMs = ThreadCpuMs() - start;
    return device;
}

// The least time full-speed USB allows for the exchanges of a trace: one
// shared 1 ms frame clock; an output report takes the next free frame of the
// OUT endpoint, a reply can be read from the frame after its command on the
// IN endpoint. The protocol is a conversation, so an output report that
// follows a reply can go no earlier than the frame after that reply.
double BusBoundMs(const WireTraceCounts& trace) {
    return static_cast<double>(trace.writes + trace.failedWrites + trace.reads);
}

template <class Profile>
void BusBoundFigure(const char* name) {
    FakeClock clock;
    auto device = FullUpdate<Profile>(clock);
    const double bound = BusBoundMs(device->Trace().Counts());
    std::vector<double> cpu;
    for (int i = 0; i < 21; ++i) {
        double ms = 0;
        FullUpdate<Profile>(clock, &ms);
        cpu.push_back(ms);
    }
    const double ratio = (bound + Median(cpu)) / bound;
    Row((std::string("1. ") + name + ": (bus bound + engine CPU) / bus bound").c_str(),
        Format("%.4f", ratio) + Format(" (bound %.0f ms)", bound), "<= 1.02", ratio <= 1.02);
}

template <class Profile>
void OverheadFigure(const char* name, int updates) {
    std::vector<double> perReport;
    for (int round = 0; round < 5; ++round) {
        FakeClock clock;
        std::size_t reports = 0;
        const double start = MonotonicMs();
        for (int i = 0; i < updates; ++i) {
            auto device = FullUpdate<Profile>(clock);
            reports += device->OutputReports() + device->Reads();
        }
        perReport.push_back((MonotonicMs() - start) * 1e6 / static_cast<double>(reports));
    }
    const double ns = Median(perReport);
    Row((std::string("2. ") + name + ": engine + port + emulated device, per report").c_str(),
        Format("%.0f ns", ns), "<= 2000 ns", ns <= 2000);
}

// The monitor with the real clock, for `seconds`, in one of two states.
void IdleFigure(bool holding, double seconds) {
    SystemClock clock;
    NullView view;
    EmulatedHidBus bus;
    for (std::uint16_t i = 0; i < 32; ++i) bus.AddForeign({{0x046D, static_cast<std::uint16_t>(0xC100 + i)}});
    if (holding) bus.AddDevice(std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<GamepadProduct>(0x0100)));
    DialogController dlg(kGamepadProfile, GamepadProduct::Package(), {bus, clock, view});
    dlg.OnInitDialog();
    if (holding) std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // identified
    const double cpu0 = ProcessCpuMs(), wall0 = MonotonicMs();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double share = (ProcessCpuMs() - cpu0) / (MonotonicMs() - wall0) * 100;
    dlg.CloseAndWait();
    Row(holding ? "3. idle: holding a device (keep-alive every 200 ms), CPU/wall"
                : "3. idle: searching, 32 foreign HID interfaces, CPU/wall",
        Format("%.4f %%", share), "<= 0.1 %", share <= 0.1);
}

void EnumerationFigure() {
    FakeClock clock;
    NullView view;
    EmulatedHidBus bus(/*idsAtEnumeration=*/true);
    for (std::uint16_t i = 0; i < 32; ++i) bus.AddForeign({{0x046D, static_cast<std::uint16_t>(0xC100 + i)}});
    BootloaderLink link(bus);
    FindBootloaderDevice(link, kGamepadProfile.identityByte);
    Row("3. enumerations per scan, 32 interfaces (one by index: 33)",
        Format("%.0f", static_cast<double>(bus.Enumerations())) + Format(", opens %.0f", static_cast<double>(bus.ForeignOpens())),
        "1, 0 opens", bus.Enumerations() == 1 && bus.ForeignOpens() == 0);
}

// Arrival to Update enabled, removal to fields emptied, real clock.
void LatencyFigure(int arrivals) {
    SystemClock clock;
    testing::RecordingView view;
    EmulatedHidBus bus;
    auto device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<GamepadProduct>(0x0100));
    device->Unplug();
    bus.AddDevice(device);
    // Arrivals reach the monitor through the same event source interface as
    // the system's.
    EmulatedHotplugSource hotplug(bus, clock);
    DialogController dlg(kGamepadProfile, GamepadProduct::Package(), {bus, clock, view, {}, &hotplug});
    dlg.OnInitDialog();
    std::vector<double> arrive, leave;
    auto waitFor = [&](auto pred) {
        const double start = MonotonicMs();
        while (!pred()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        return MonotonicMs() - start;
    };
    for (int i = 0; i < arrivals; ++i) {
        // Arrive at varying phases of the search interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(137 * i % 1000));
        device->Plug();
        arrive.push_back(waitFor([&] { return view.ButtonEnabled(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(61 * i % 200));
        device->Unplug();
        leave.push_back(waitFor([&] { return !view.ButtonEnabled(); }));
    }
    dlg.CloseAndWait();
    const double a = Median(arrive), l = Median(leave);
    Row("5. arrival to Update enabled (median)", Format("%.0f ms", a), "<= 100 ms", a <= 100);
    Row("5. removal to fields emptied (median)", Format("%.0f ms", l), "<= ~200 ms", l <= 250);
}

// The hotplug source's share of an arrival: Plug() to the coalesced call,
// real clock. The quiet window is most of it.
void HotplugWakeFigure(int arrivals) {
    SystemClock clock;
    EmulatedHidBus bus;
    auto device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<testing::GamepadProduct>(0x0100));
    device->Unplug();
    bus.AddDevice(device);
    EmulatedHotplugSource source(bus, clock);
    std::atomic<int> calls{0};
    source.Start([&] { ++calls; });
    std::vector<double> wake;
    for (int i = 0; i < arrivals; ++i) {
        const int before = calls;
        const double start = MonotonicMs();
        if (i % 2 == 0) device->Plug();
        else device->Unplug();
        while (calls == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
        wake.push_back(MonotonicMs() - start);
    }
    source.Stop();
    Row("5. emulated arrival or removal to hotplug wake-up (median)", Format("%.1f ms", Median(wake)), "(report)",
        true);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::printf("%-58s %-22s %-14s %s\n", "figure", "measured", "goal", "");
    BusBoundFigure<ReceiverProduct>("receiver");
    BusBoundFigure<GamepadProduct>("gamepad");
    OverheadFigure<ReceiverProduct>("receiver", quick ? 10 : 100);
    OverheadFigure<GamepadProduct>("gamepad", quick ? 10 : 100);
    IdleFigure(false, quick ? 2 : 10);
    IdleFigure(true, quick ? 2 : 10);
    EnumerationFigure();
    LatencyFigure(quick ? 3 : 12);
    HotplugWakeFigure(quick ? 6 : 24);
    return 0;
}
