// The one search policy of both front ends, one pass at a time, against
// emulated devices: what it finds, whom it switches and whom it leaves alone.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Runs single passes of BootloaderSearch over emulated receivers and gamepads and checks the
// result, whether the link is left open, and what the devices were really sent. The first and last
// tests loop over tables: a row describes the bus and the expected outcome, and a fresh clock,
// bus, link and search are built for it, so rows share no device state. The test between them
// varies the moment a stop is requested. Each device's own trace is the evidence: lines starting
// with "S " are string requests, lines starting with "> 00a5e15a1e" are identity queries.
enum class Present { kReceiverBootloader, kReceiverRunning, kGamepadBootloader };

// One row: what is on the bus, which search runs, and the outcome. The open link, the reported
// release and the switching callback have no columns, because the test derives them from
// `expected`.
struct SearchCase {
    const char* name;
    Present present;
    bool looksReal;      // the device does not say it is emulated
    bool sample;         // the package is sample data
    bool receiverSearch;  // the receiver's search (with its switch), else the gamepad's
    SearchResult expected;
    std::size_t stringRequests;  // the entry request is five
};

// Rows two to four keep the same running receiver and vary only looksReal and sample. Sample data
// switches an emulated device but is refused on one that looks real, and a package that is not
// sample data switches that one too, so a refusal takes both flags.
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
        // The cast gives both branches of the conditional the type HidBus&; the two bus classes
        // have no other common type to settle on. The wrapper sits on the same emulated bus, so
        // the device and its trace are the same either way.
        BootloaderLink link(c.looksReal ? static_cast<HidBus&>(looksReal) : emulatedBus);

        // A copy, so that the flags set next stay within this row and do not reach the product's
        // own package. Both are set in every row, so the expected refusal does not depend on the
        // package's defaults.
        FirmwarePackage package = c.receiverSearch ? ReceiverProduct::Package() : GamepadProduct::Package();
        package.isSample = c.sample;
        package.sampleAllowedOnDevices = false;
        ReceiverApplicationMode applicationMode(clock, nullptr);
        // The gamepad's search gets a null application mode, so it has nothing to switch a
        // receiver with.
        BootloaderSearch search(link, c.receiverSearch ? kReceiverProfile : kGamepadProfile, package,
                                c.receiverSearch ? &applicationMode : nullptr);
        int told = 0;
        search.OnSwitching([&] { ++told; });

        ScanReport report;
        const SearchFound found = search.Pass(nullptr, &report);
        EXPECT_EQ(found.result, c.expected);
        // Only a bootloader yields a release and an open link. After a switch both stay empty: the
        // receiver is restarting, and a later pass has to find it.
        EXPECT_EQ(found.release.has_value(), c.expected == SearchResult::kBootloader);
        EXPECT_EQ(link.IsOpen(), c.expected == SearchResult::kBootloader);
        std::size_t requests = 0;
        // rfind with position 0 matches only at the start of the line; the comparison adds 1 or 0.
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
        // New for each round, so a stop requested in one cannot carry over into the next.
        StopSignal stop;
        if (when == Stop::kBeforeThePass) stop.Request(StopStrength::kFinishFirst);
        // Runs inside Pass, once the switch is decided but before the first string request, which
        // makes it the last moment tested at which a stop can still hold the request back.
        search.OnSwitching([&] {
            if (when == Stop::kWhenTheSwitchIsTold) stop.Request(StopStrength::kNow);
        });
        const bool sent = when == Stop::kNone;
        EXPECT_EQ(search.Pass(&stop, nullptr).result, sent ? SearchResult::kSwitched : SearchResult::kNothing);
        EXPECT_EQ(rig.StringRequests().size(), sent ? 5u : 0u);
        EXPECT_EQ(rig.device->InApplicationMode(), !sent);
    }
}


// Several bootloaders of ours: the dialog's search takes the first found;
// the command line's takes the one chosen by path or by where it is plugged
// in, or, with none chosen, refuses to guess. Each device's own trace shows whom the pass asked.
TEST(BootloaderSearch, ChoosingAmongSeveralBootloaders) {
    struct ChoiceCase {
        const char* name;
        std::size_t bootloaders;  // receivers' bootloaders on the bus, releases 0x0110, 0x010F, ...
        bool oneRunning;          // and a receiver running its firmware after them
        BootloaderChoice choice;
        SearchResult expected;
        std::string openPath;                        // the interface left open, when one is
        std::optional<std::uint32_t> release;
        std::vector<std::size_t> identityQueries;    // per bootloader, in bus order
        std::size_t candidates;
    };
    // The query counts show how far a pass looks. By default it ends at the first bootloader, {1,
    // 0}; with none chosen it must ask both to learn there are several, {1, 1}; a chosen one is
    // asked alone, {0, 1}. Paths count from 0 and ports from 1, in the order devices join the bus.
    // In the last row the bootloader is at usb:0-1 and the running receiver at usb:0-2, so usb:0-3
    // is empty.
    const ChoiceCase cases[] = {
        {"the first found, by default", 2, false, {}, SearchResult::kBootloader, "emulated:0", 0x0110, {1, 0}, 0},
        {"none chosen: not guessed", 2, false, {"", true}, SearchResult::kSeveral, "", std::nullopt, {1, 1}, 2},
        {"none chosen and one present: taken, asked once", 1, false, {"", true}, SearchResult::kBootloader,
         "emulated:0", 0x0110, {1}, 0},
        {"the second chosen: the first is never asked", 2, false, {"emulated:1", true}, SearchResult::kBootloader,
         "emulated:1", 0x010F, {0, 1}, 0},
        {"a path not present", 2, false, {"emulated:7", true}, SearchResult::kNothing, "", std::nullopt, {0, 0}, 0},
        {"a chosen path switches no receiver running its firmware", 0, true, {"emulated:0", true},
         SearchResult::kNothing, "", std::nullopt, {}, 0},
        {"none chosen and none present: the receiver is switched", 0, true, {"", true}, SearchResult::kSwitched, "",
         std::nullopt, {}, 0},
        {"the second chosen by where it is plugged in", 2, false, {"usb:0-2", true}, SearchResult::kBootloader,
         "emulated:1", 0x010F, {0, 1}, 0},
        {"a place where nothing is plugged in", 2, false, {"usb:0-7", true}, SearchResult::kNothing, "", std::nullopt,
         {0, 0}, 0},
        {"a place names a port, not the hubs below it", 2, false, {"usb:0-2.1", true}, SearchResult::kNothing, "",
         std::nullopt, {0, 0}, 0},
        {"a chosen place switches the receiver running its firmware there", 0, true, {"usb:0-1", true},
         SearchResult::kSwitched, "", std::nullopt, {}, 0},
        {"a place with nothing there: neither the bootloader nor the receiver elsewhere is touched", 1, true,
         {"usb:0-3", true}, SearchResult::kNothing, "", std::nullopt, {0}, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        EmulatedHidBus bus;
        std::vector<std::shared_ptr<EmulatedDevice>> bootloaders;
        for (std::size_t i = 0; i < c.bootloaders; ++i) {
            // Releases fall with the index, 0x0110 then 0x010F, so the release alone tells which
            // device was opened.
            bootloaders.push_back(std::make_shared<EmulatedDevice>(
                clock, DeviceConfigFor<ReceiverProduct>(static_cast<std::uint32_t>(0x0110 - i))));
            bus.AddDevice(bootloaders.back());
        }
        // Built in every row but put on the bus only when asked for, after the bootloaders. Off
        // the bus it simply stays in application mode, so the last check of the loop holds for it
        // as well.
        auto running = std::make_shared<EmulatedDevice>(clock, AppModeConfig());
        if (c.oneRunning) bus.AddDevice(running);
        BootloaderLink link(bus);
        ReceiverApplicationMode applicationMode(clock, nullptr);
        BootloaderSearch search(link, kReceiverProfile, ReceiverProduct::Package(), &applicationMode);
        search.Choose(c.choice);

        const SearchFound found = search.Pass(nullptr, nullptr);
        EXPECT_EQ(found.result, c.expected);
        EXPECT_EQ(found.release, c.release);
        EXPECT_EQ(link.IsOpen(), !c.openPath.empty());
        if (!c.openPath.empty()) {
            EXPECT_EQ(link.Path(), c.openPath);
        }
        ASSERT_EQ(found.candidates.size(), c.candidates);
        for (std::size_t i = 0; i < found.candidates.size(); ++i) {
            EXPECT_EQ(found.candidates[i].path, "emulated:" + std::to_string(i));
            EXPECT_EQ(found.candidates[i].location, "usb:0-" + std::to_string(i + 1));
            // Traced for i = 1: path emulated:1, location usb:0-2, release 0x010F.
            EXPECT_EQ(found.candidates[i].release, 0x0110 - i) << "the release each one reported";
        }
        for (std::size_t i = 0; i < bootloaders.size(); ++i) {
            std::size_t queries = 0, others = 0;
            // Sorts each report sent to the device into identity queries and everything else;
            // other trace lines are skipped.
            for (const auto& line : bootloaders[i]->Trace().Lines())
                if (line.rfind("> ", 0) == 0) (line.rfind("> 00a5e15a1e", 0) == 0 ? queries : others)++;
            // Needs one identityQueries entry per bootloader in the row, since the index is not
            // checked.
            EXPECT_EQ(queries, c.identityQueries[i]) << "bootloader " << i;
            EXPECT_EQ(others, 0u) << "bootloader " << i << " was sent more than its identity query";
        }
        EXPECT_EQ(running->InApplicationMode(), c.expected != SearchResult::kSwitched);
    }
}

}  // namespace
}  // namespace updater
