#include "platform/qt_dialog/updater_demo.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "common/system_clock.h"
#include "emulated/emulated_device_count.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/emulated_hotplug_source.h"
#include "emulated/lock_file_stand_in.h"
#include "platform/qt_dialog/close_signals.h"
#include "platform/qt_dialog/demo_device.h"
#include "platform/qt_dialog/demo_event_log.h"
#include "platform/qt_dialog/demo_options.h"
#include "platform/qt_dialog/run_dialog_program.h"

namespace updater::qt {

namespace {

// Enough for a whole update with its keep-alives and searches before it;
// the stall is a fault per report number.
constexpr std::uint32_t kStalledReports = 20000;

constexpr int kUsageError = 2;

}  // namespace

int RunDemo(const DeviceProfile& profile, const FirmwarePackage& package, const MakeDemoSwitch& makeSwitch, int argc,
            char** argv) {
    CloseSignals closeSignals;  // before any thread starts
    QApplication app(argc, argv);
    std::vector<std::string> args;
    for (const QString& arg : QApplication::arguments().mid(1)) args.push_back(arg.toStdString());
    std::string error;
    const auto options = ParseDemoOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kUsageError;
    }

    SystemClock clock;
    const std::size_t count = EmulatedDeviceCount();
    EmulatedHidBus bus;
    std::vector<std::shared_ptr<EmulatedDevice>> devices;
    std::vector<std::unique_ptr<DemoDevice>> demos;
    for (std::size_t i = 0; i < count; ++i) {
        EmulatedDeviceConfig config;
        config.identityByte = profile.identityByte;
        config.blockCount = profile.blockCount;
        // Each one a release older than the one before: their lines differ.
        HoldPackageImage(config, package, (package.fileRelease - 1 - static_cast<std::uint32_t>(i)) & 0xFFFF);
        // The receiver arrives running its firmware, so the whole road is
        // seen: the switch into its bootloader, identification, the update.
        // Several arrive in their bootloaders, to be listed.
        config.startsInApplicationMode = profile.switchesApplicationMode && count == 1;
        if (options->stallMs > 0) {
            const std::uint32_t last = options->stallLast ? options->stallLast : kStalledReports;
            for (std::uint32_t report = options->stallFirst; report <= last; ++report)
                config.faults.stalls.insert({report, options->stallMs});
        }
        auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        // The first device's trace at --trace, the others' beside it: FILE.2, FILE.3...
        const std::string tracePath =
            options->tracePath.empty() || i == 0 ? options->tracePath : options->tracePath + "." + std::to_string(i + 1);
        if (!tracePath.empty() && !device->Trace().OpenFile(tracePath, error)) {
            std::fprintf(stderr, "--trace %s: %s\n", tracePath.c_str(), error.c_str());
            return kUsageError;
        }
        bus.AddDevice(device);
        demos.push_back(std::make_unique<DemoDevice>(device, /*arriveAfterMs=*/1500, /*returnAfterMs=*/2000));
        devices.push_back(std::move(device));
    }
    auto& device = devices.front();
    const auto applicationMode = makeSwitch ? makeSwitch(clock) : nullptr;
    EmulatedHotplugSource hotplug(bus, clock);
    if (!options->heldByPath.empty()) HoldWhileLockFileExists(bus, *device, options->heldByPath);
    std::unique_ptr<DemoEventLog> events;
    const int status = RunDialogProgram(profile, package, bus, clock, applicationMode.get(), &hotplug, {},
                                        &closeSignals, [&](QtUpdateDialog& dialog) {
                                            if (options->events)
                                                events = std::make_unique<DemoEventLog>(
                                                    dialog, [&](const std::string& text) { device->Trace().Comment(text); });
                                        });
    if (options->events) DemoEventLog::Print(QStringLiteral("ended"));
    return status;
}

}  // namespace updater::qt
