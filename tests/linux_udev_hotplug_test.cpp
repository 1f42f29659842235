// The Linux hotplug source without devices: which event source it picks,
// and that it starts and stops cleanly (its thread waits in poll() and must
// leave it on Stop) with no call of `changed`.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "common/system_clock.h"
#include "platform/linux_udev/udev_hotplug_source.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

TEST(UdevHotplugTest, UdevsEventsWhereItsDaemonRunsTheKernelsElsewhere) {
    const fs::path control = fs::temp_directory_path() / ("udev_control_" + std::to_string(getpid()));
    std::ofstream(control).put('\n');
    EXPECT_EQ(UdevEventSourceName({control.string()}), "udev");
    fs::remove(control);
    EXPECT_EQ(UdevEventSourceName({control.string()}), "kernel");
}

TEST(UdevHotplugTest, StopEndsTheWatchPromptlyAndTwiceIsFine) {
    SystemClock clock;
    std::atomic<int> calls{0};
    for (const char* control : {"/nonexistent/udev/control", "/run/udev/control"}) {
        auto source = MakeUdevHotplugSource(clock, {control});
        // A sandbox may refuse the netlink socket: then there is no source,
        // which the caller copes with by its timed passes.
        const bool started = source->Start([&] { ++calls; });
        if (started) {
            EXPECT_TRUE(source->Start([&] { ++calls; })) << "a second Start keeps the watch";
        }
        source->Stop();
        source->Stop();
    }
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace updater
