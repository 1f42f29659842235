// The one search policy of both front ends, one pass at a time, against
// emulated devices: what it finds, whom it switches and whom it leaves alone.
#include <gtest/gtest.h>

#include <memory>

#include "bootentry/receiver_application_mode.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/looks_real_hid_bus.h"
#include "tests/support/app_mode_rig.h"
#include "tests/support/fake_clock.h"
#include "update/bootloader_search.h"

namespace updater {
namespace {

using testing::AppModeConfig;
using testing::DeviceConfigFor;
using testing::GamepadProduct;
using testing::ReceiverProduct;

enum class Present { kReceiverBootloader, kReceiverRunning, kGamepadBootloader };

struct SearchCase {
    const char* name;
    Present present;
    bool looksReal;      // the device does not say it is emulated
    bool sample;         // the package is sample data
    bool receiverSearch;  // the receiver's search (with its switch), else the gamepad's
    SearchResult expected;
    std::size_t stringRequests;  // the entry request is five
};

const SearchCase kCases[] = {
    {"our bootloader is taken first", Present::kReceiverBootloader, false, true, true, SearchResult::kBootloader, 0},
    {"a receiver running its firmware is switched", Present::kReceiverRunning, false, true, true,
     SearchResult::kSwitched, 5},
    {"sample firmware leaves a real receiver running its own", Present::kReceiverRunning, true, true, true,
     SearchResult::kSampleRefused, 0},
    {"a real release switches a real receiver", Present::kReceiverRunning, true, false, true,
     SearchResult::kSwitched, 5},
    {"the gamepad's search never switches a receiver", Present::kReceiverRunning, false, true, false,
     SearchResult::kNothing, 0},
    {"another product's bootloader is not ours", Present::kGamepadBootloader, false, true, true,
     SearchResult::kNothing, 0},
};

TEST(BootloaderSearch, OnePassOfThePolicy) {
    for (const SearchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        EmulatedHidBus emulatedBus;
        EmulatedDeviceConfig config = c.present == Present::kReceiverRunning      ? AppModeConfig()
                                      : c.present == Present::kGamepadBootloader ? DeviceConfigFor<GamepadProduct>(0x0100)
                                                                                  : DeviceConfigFor<ReceiverProduct>(0x0100);
        auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        emulatedBus.AddDevice(device);
        LooksRealHidBus looksReal(emulatedBus);
        BootloaderLink link(c.looksReal ? static_cast<HidBus&>(looksReal) : emulatedBus);

        FirmwarePackage package = c.receiverSearch ? ReceiverProduct::Package() : GamepadProduct::Package();
        package.isSample = c.sample;
        package.sampleAllowedOnDevices = false;
        ReceiverApplicationMode applicationMode(clock, nullptr);
        BootloaderSearch search(link, c.receiverSearch ? kReceiverProfile : kGamepadProfile, package,
                                c.receiverSearch ? &applicationMode : nullptr);
        int told = 0;
        search.OnSwitching([&] { ++told; });

        ScanReport report;
        const SearchFound found = search.Pass(nullptr, &report);
        EXPECT_EQ(found.result, c.expected);
        EXPECT_EQ(found.release.has_value(), c.expected == SearchResult::kBootloader);
        EXPECT_EQ(link.IsOpen(), c.expected == SearchResult::kBootloader);
        std::size_t requests = 0;
        for (const auto& line : device->Trace().Lines()) requests += line.rfind("S ", 0) == 0;
        EXPECT_EQ(requests, c.stringRequests);
        EXPECT_EQ(told, c.expected == SearchResult::kSwitched ? 1 : 0) << "told before the switch, and only then";
        if (c.present == Present::kGamepadBootloader) {
            EXPECT_EQ(report.refused.size(), 1u);
        }
    }
}

// A stop requested (the dialog closing, an interruption) before the switch's
// request begins, even once the switch is told, leaves the receiver running:
// nobody would be left to update it in its bootloader. The result says
// whether the request went out.
TEST(BootloaderSearch, AStopBeforeTheRequestLeavesTheReceiverRunning) {
    enum class Stop { kNone, kBeforeThePass, kWhenTheSwitchIsTold };
    for (Stop when : {Stop::kNone, Stop::kBeforeThePass, Stop::kWhenTheSwitchIsTold}) {
        SCOPED_TRACE(static_cast<int>(when));
        testing::AppModeRig rig;
        ReceiverApplicationMode applicationMode(rig.clock, nullptr);
        BootloaderSearch search(rig.link, kReceiverProfile, ReceiverProduct::Package(), &applicationMode);
        StopSignal stop;
        if (when == Stop::kBeforeThePass) stop.Request(StopStrength::kFinishFirst);
        search.OnSwitching([&] {
            if (when == Stop::kWhenTheSwitchIsTold) stop.Request(StopStrength::kNow);
        });
        const bool sent = when == Stop::kNone;
        EXPECT_EQ(search.Pass(&stop, nullptr).result, sent ? SearchResult::kSwitched : SearchResult::kNothing);
        EXPECT_EQ(rig.StringRequests().size(), sent ? 5u : 0u);
        EXPECT_EQ(rig.device->InApplicationMode(), !sent);
    }
}

}  // namespace
}  // namespace updater
