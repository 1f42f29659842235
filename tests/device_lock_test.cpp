// One device, one program, against emulated devices whose locks another
// program shares: a second bus over the same devices (a second program of
// the test), or a hold placed by hand. A device another program holds is
// sent nothing and told as in use; this program's own locks are taken
// before its first report, held across the receiver's switch and let go on
// every way out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bootentry/receiver_application_mode.h"
#include "device/bootloader_protocol.h"
#include "device/tracing_hid_bus.h"
#include "emulated/looks_real_hid_bus.h"
#include "tests/support/app_mode_rig.h"
#include "tests/support/fake_clock.h"
#include "tests/support/interrupting_hid_bus.h"
#include "tests/support/update_rig.h"
#include "update/bootloader_search.h"
#include "update/wait_for_bootloader.h"

namespace updater {
namespace {

using testing::AppModeConfig;
using testing::DeviceConfigFor;
using testing::GamepadProduct;
using testing::ReceiverProduct;

const DeviceHolder kDialog{"receiver_updater", 4711};

std::size_t Count(const std::vector<LockEvent>& events, LockEventKind kind) {
    std::size_t n = 0;
    for (const auto& event : events) n += event.kind == kind;
    return n;
}

// What went to and came from the device, without the trace's notes.
std::vector<std::string> Exchanges(EmulatedDevice& device) {
    std::vector<std::string> lines;
    for (const auto& line : device.Trace().Lines())
        if (line.rfind("# ", 0) != 0) lines.push_back(line);
    return lines;
}

// The bus as another program sees it: the same devices, the same locks.
struct OtherProgram {
    OtherProgram(EmulatedHidBus& first, const std::vector<std::shared_ptr<EmulatedDevice>>& devices) {
        bus.ShareLocks(first.Locks());
        for (const auto& device : devices) bus.AddDevice(device);
    }
    // Opens what is at `path`; the error it got.
    OpenError TryOpen(const std::string& path) {
        OpenError error;
        opened = bus.Open({path, std::nullopt}, error);
        return error;
    }
    // A place is claimed where the device is plugged in, whatever node it has then.
    OpenError TryClaim(const std::string& location) {
        OpenError error;
        claim = bus.ClaimPlace({"", std::nullopt, location}, error);
        return error;
    }
    EmulatedHidBus bus;
    HidDeviceHandle opened;
    PlaceClaimHandle claim;
};

TEST(DeviceLocks, ADeviceAnotherProgramHoldsIsInUseAndSentNothing) {
    const struct {
        const char* name;
        DeviceHolder holder;
    } holders[] = {
        {"program and process known", kDialog},
        {"only the process known", {std::nullopt, 4711}},
        {"only the program known", {"receiver_updater", std::nullopt}},
        {"neither known", {}},
    };
    for (const auto& c : holders) {
        SCOPED_TRACE(c.name);
        testing::UpdateRig<ReceiverProduct> rig;
        rig.bus.Locks()->HoldElsewhere(rig.device.get(), c.holder);

        OpenError error;
        EXPECT_EQ(rig.bus.Open({"emulated:0", kBootloaderIds}, error), nullptr);
        EXPECT_EQ(error.kind, OpenErrorKind::kBusy);
        EXPECT_EQ(error.holder, c.holder);
        EXPECT_EQ(rig.bus.ClaimPlace({"emulated:0", kBootloaderIds}, error), nullptr);
        EXPECT_EQ(error.kind, OpenErrorKind::kBusy);
        EXPECT_EQ(error.holder, c.holder);

        // The scan tells it in use, not as another product's bootloader.
        ScanReport report;
        EXPECT_EQ(rig.Identify(&report), std::nullopt);
        EXPECT_TRUE(report.refused.empty());
        const auto inUse = report.InUse(kBootloaderIds);
        ASSERT_EQ(inUse.size(), 1u);
        EXPECT_EQ(inUse[0].path, "emulated:0");
        EXPECT_EQ(inUse[0].error.holder, c.holder);
        EXPECT_EQ(Exchanges(*rig.device), std::vector<std::string>{});
        EXPECT_EQ(rig.device->OpenCount(), 0u);
        EXPECT_EQ(Count(rig.bus.LockEvents(), LockEventKind::kOpened), 0u) << "a refused open leaves no lock";
        EXPECT_FALSE(rig.bus.HoldsLock(*rig.device));

        // Once the other program lets go, it is this program's.
        rig.bus.Locks()->Free(rig.device.get());
        EXPECT_EQ(rig.Identify(), 0x0100u);
        EXPECT_TRUE(rig.bus.HoldsLock(*rig.device));
    }
}

// A device unplugged before its open, or held exclusively by the system
// (kBusy without a holder), is not in use by another program.
TEST(DeviceLocks, OnlyAnotherProgramsLockIsInUse) {
    testing::UpdateRig<ReceiverProduct> rig;
    rig.bus.AddForeign({kBootloaderIds, OpenErrorKind::kBusy});
    rig.device->Unplug();
    ScanReport report;
    EXPECT_EQ(rig.Identify(&report), std::nullopt);
    EXPECT_EQ(report.unopened.size(), 1u) << "the unplugged one is not even listed";
    EXPECT_TRUE(report.InUse(kBootloaderIds).empty());
    EXPECT_TRUE(rig.bus.LockEvents().empty());
}

// An interface opened and found not to be ours (the other product's
// bootloader) is let go at once, its lock with it.
TEST(DeviceLocks, ABootloaderLeftAloneIsLetGo) {
    testing::UpdateRig<GamepadProduct> rig;
    OtherProgram other(rig.bus, {rig.device});
    EXPECT_EQ(FindBootloaderDevice(rig.link, ReceiverProduct::kIdentityByte), std::nullopt);
    const auto events = rig.bus.LockEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, LockEventKind::kOpened);
    EXPECT_EQ(events[1].kind, LockEventKind::kClosed);
    EXPECT_FALSE(rig.bus.HoldsLock(*rig.device));
    EXPECT_EQ(other.TryOpen("emulated:0").kind, OpenErrorKind::kNone);
}

// Every bus that wraps another passes a claim on to it: one that kept it
// would leave the place free for another program during the switch.
TEST(DeviceLocks, AClaimGoesThroughEveryWrappingBus) {
    testing::FakeClock clock;
    auto device = std::make_shared<EmulatedDevice>(clock, AppModeConfig());
    EmulatedHidBus bus;
    bus.AddDevice(device);
    OtherProgram other(bus, {device});
    WireTrace trace;
    TracingHidBus tracing(bus, trace);
    LooksRealHidBus looksReal(bus);
    testing::InterruptingHidBus interrupting(bus);
    const struct {
        const char* name;
        HidBus& bus;
    } wrappers[] = {{"tracing", tracing}, {"looking real", looksReal}, {"interrupting", interrupting}};
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.name);
        OpenError error;
        PlaceClaimHandle claim = w.bus.ClaimPlace({"emulated:0", std::nullopt}, error);
        ASSERT_NE(claim, nullptr);
        EXPECT_TRUE(bus.HoldsLock(*device));
        EXPECT_EQ(other.TryOpen("emulated:0").kind, OpenErrorKind::kBusy);
        claim.reset();
        EXPECT_FALSE(bus.HoldsLock(*device));
    }
}

// The lock is taken before the first report and held to the end of the
// run: another program that tries at any report of the update is refused,
// and named the program that holds it. Whatever ends the run, closing the
// link lets it go.
TEST(DeviceLocks, AnUpdateHoldsItsLockFromBeforeItsFirstReportToItsEnd) {
    const struct {
        const char* name;
        std::uint32_t release;
        std::set<std::uint32_t> failWriteAt;
        std::set<std::uint32_t> unplugBeforeWrite;
        UpdateResult result;
    } cases[] = {
        {"verified", 0x0100, {}, {}, UpdateResult::kVerified},
        {"a write fails", 0x0100, {20}, {}, UpdateResult::kFailed},
        {"unplugged mid-flash", 0x0100, {}, {30}, UpdateResult::kFailed},
        {"a newer release, left alone", 0xFFF0, {}, {}, UpdateResult::kDowngradeRefused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        EmulatedFaults faults;
        faults.failWriteAt = c.failWriteAt;
        faults.unplugBeforeWrite = c.unplugBeforeWrite;
        auto device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<ReceiverProduct>(c.release, faults));
        EmulatedHidBus bus;
        bus.NameProgram(kDialog);
        bus.AddDevice(device);
        OtherProgram other(bus, {device});
        testing::InterruptingHidBus watched(bus);
        std::size_t refusedAtReports = 0;
        std::size_t reports = 0;
        watched.beforeOutputReport = [&](std::uint32_t) {
            ++reports;
            const OpenError error = other.TryOpen("emulated:0");
            refusedAtReports += error.kind == OpenErrorKind::kBusy && error.holder == kDialog;
            return true;
        };
        BootloaderLink link(watched);
        testing::RecordingSink sink;
        const auto release = FindBootloaderDevice(link, ReceiverProduct::kIdentityByte);
        ASSERT_TRUE(release.has_value());
        const UpdateOutcome outcome =
            UpdateFirmware(link, {ReceiverProduct::Package(), kReceiverProfile, *release, false}, sink);
        EXPECT_EQ(outcome.Result(), c.result);
        EXPECT_EQ(refusedAtReports, reports) << "another program got in at some report";
        EXPECT_GT(reports, 1u);
        const auto events = bus.LockEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), (LockEvent{LockEventKind::kOpened, device.get(), 0}));

        link.Close();
        EXPECT_FALSE(bus.HoldsLock(*device));
        EXPECT_EQ(Count(bus.LockEvents(), LockEventKind::kOpened), Count(bus.LockEvents(), LockEventKind::kClosed));
        if (device->Present()) {
            EXPECT_EQ(other.TryOpen("emulated:0").kind, OpenErrorKind::kNone) << "the lock outlived the run";
        }
    }
}

// The switch claims the receiver's place before its request and holds it
// until its bootloader is open here: another program is refused the
// receiver running its firmware, the place, and the bootloader that
// appears, all along; this program's own open goes through.
TEST(DeviceLocks, TheReceiversSwitchHoldsItsPlaceUntilItsBootloaderIsOpenHere) {
    testing::FakeClock clock;
    auto device = std::make_shared<EmulatedDevice>(clock, AppModeConfig());
    EmulatedHidBus bus;
    bus.NameProgram(kDialog);
    bus.AddDevice(device);
    OtherProgram other(bus, {device});
    BootloaderLink link(bus);
    ReceiverApplicationMode applicationMode(clock, nullptr);
    BootloaderSearch search(link, kReceiverProfile, ReceiverProduct::Package(), &applicationMode);

    const auto refused = [&](const char* when) {
        SCOPED_TRACE(when);
        const OpenError opened = other.TryOpen("emulated:0");
        const OpenError claimed = other.TryClaim("usb:0-1");
        EXPECT_EQ(opened.kind, device->Present() ? OpenErrorKind::kBusy : OpenErrorKind::kGone);
        if (device->Present()) {
            EXPECT_EQ(opened.holder, kDialog);
        }
        EXPECT_EQ(claimed.kind, OpenErrorKind::kBusy);
        EXPECT_EQ(claimed.holder, kDialog);
    };
    bool toldBeforeTheRequest = false;
    search.OnSwitching([&] {
        toldBeforeTheRequest = search.HoldsPlace() && Exchanges(*device).empty();
        refused("as the request is about to go out");
    });
    ASSERT_EQ(search.Pass(nullptr, nullptr).result, SearchResult::kSwitched);
    EXPECT_TRUE(toldBeforeTheRequest) << "the place is claimed before anything is sent";
    EXPECT_TRUE(search.HoldsPlace());
    refused("while the receiver restarts");
    clock.Advance(1'000);
    ASSERT_TRUE(device->Present());
    ASSERT_FALSE(device->InApplicationMode());
    refused("once its bootloader has appeared");

    ASSERT_EQ(search.FindChosen(nullptr, nullptr).result, SearchResult::kBootloader);
    EXPECT_FALSE(search.HoldsPlace()) << "the bootloader's own lock holds the place now";
    refused("with its bootloader open here");

    const auto events = bus.LockEvents();
    const std::vector<LockEventKind> expected = {LockEventKind::kOpened, LockEventKind::kClaimed,
                                                 LockEventKind::kClosed, LockEventKind::kOpened,
                                                 LockEventKind::kClaimReleased};
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(events[i].kind, expected[i]) << i;

    link.Close();
    EXPECT_FALSE(bus.HoldsLock(*device));
    EXPECT_EQ(other.TryOpen("emulated:0").kind, OpenErrorKind::kNone);
}

// A bootloader that never appears after the switch leaves the place free
// once the wait gives up, as does a stop before the request.
TEST(DeviceLocks, AClaimIsLetGoWhenTheSwitchComesToNothing) {
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped before the request" : "the bootloader never appeared");
        testing::FakeClock clock;
        auto config = AppModeConfig();
        config.faults.ignoredEntryRequests = {100};
        auto device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        EmulatedHidBus bus;
        bus.AddDevice(device);
        BootloaderLink link(bus);
        ReceiverApplicationMode applicationMode(clock, nullptr);
        BootloaderSearch search(link, kReceiverProfile, ReceiverProduct::Package(), &applicationMode);
        StopSignal stop;
        BootloaderWait wait;
        if (stopped) wait.tell.switching = [&] { stop.Request(StopStrength::kNow); };
        const WaitResult result = WaitForBootloader(search, clock, wait, nullptr, &stop);
        EXPECT_EQ(result.result, stopped ? Wait::kNotFound : Wait::kNoBootloaderAfterEntry);
        EXPECT_FALSE(search.HoldsPlace());
        EXPECT_FALSE(bus.HoldsLock(*device));
        EXPECT_EQ(Count(bus.LockEvents(), LockEventKind::kClaimed), 1u);
        EXPECT_EQ(Count(bus.LockEvents(), LockEventKind::kClaimReleased), 1u);
    }
}

enum class On { kReceiverBootloader, kReceiverRunning, kGamepadBootloader };

// One pass of the search with devices held elsewhere: what it would take in
// use ends it busy, naming it; a bootloader in use may be another
// product's, so a receiver running its firmware is still switched, and a
// free bootloader of ours is still taken.
TEST(DeviceLocks, TheSearchEndsBusyOnlyWhenWhatItWouldTakeIsInUse) {
    struct Placed {
        On what;
        bool held;
    };
    const struct {
        const char* name;
        std::vector<Placed> devices;
        std::string chosenPath;
        SearchResult expected;
        std::vector<std::string> inUse;
    } cases[] = {
        {"our bootloader held", {{On::kReceiverBootloader, true}}, "", SearchResult::kBusy, {"emulated:0"}},
        {"the receiver running its firmware held", {{On::kReceiverRunning, true}}, "", SearchResult::kBusy,
         {"emulated:0"}},
        {"a bootloader held, the receiver running its firmware free",
         {{On::kGamepadBootloader, true}, {On::kReceiverRunning, false}}, "", SearchResult::kSwitched, {}},
        {"one bootloader held, another free", {{On::kReceiverBootloader, true}, {On::kReceiverBootloader, false}}, "",
         SearchResult::kBootloader, {}},
        {"the chosen one held", {{On::kReceiverBootloader, false}, {On::kReceiverBootloader, true}}, "emulated:1",
         SearchResult::kBusy, {"emulated:1"}},
        {"both held", {{On::kReceiverBootloader, true}, {On::kReceiverRunning, true}}, "", SearchResult::kBusy,
         {"emulated:0", "emulated:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        EmulatedHidBus bus;
        std::vector<std::shared_ptr<EmulatedDevice>> devices;
        for (const Placed& placed : c.devices) {
            auto config = placed.what == On::kReceiverRunning     ? AppModeConfig()
                          : placed.what == On::kGamepadBootloader ? DeviceConfigFor<GamepadProduct>(0x0100)
                                                                  : DeviceConfigFor<ReceiverProduct>(0x0100);
            devices.push_back(std::make_shared<EmulatedDevice>(clock, std::move(config)));
            bus.AddDevice(devices.back());
            if (placed.held) bus.Locks()->HoldElsewhere(devices.back().get(), kDialog);
        }
        BootloaderLink link(bus);
        ReceiverApplicationMode applicationMode(clock, nullptr);
        BootloaderSearch search(link, kReceiverProfile, ReceiverProduct::Package(), &applicationMode);
        search.Choose({c.chosenPath, true});
        const SearchFound found = search.Pass(nullptr, nullptr);
        EXPECT_EQ(found.result, c.expected);
        std::vector<std::string> inUse;
        for (const auto& u : found.inUse) {
            inUse.push_back(u.path);
            EXPECT_EQ(u.error.holder, kDialog);
        }
        EXPECT_EQ(inUse, c.inUse);
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (c.devices[i].held) {
                EXPECT_EQ(Exchanges(*devices[i]), std::vector<std::string>{}) << "device " << i << " held elsewhere";
            }
    }
}

// The wait for the device is also a wait for it to be free: taken once the
// other program lets go within the wait, else busy at its end.
TEST(DeviceLocks, AWaitTakesTheDeviceOnceFreeOrEndsBusy) {
    const struct {
        const char* name;
        std::uint64_t freeAfterMs;
        std::uint64_t waitMs;
        Wait result;
    } cases[] = {
        {"freed within the wait", 2'500, 5'000, Wait::kFound},
        {"freed after it", 7'000, 5'000, Wait::kBusy},
        {"no wait", 2'500, 0, Wait::kBusy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        EmulatedHidBus bus;
        auto device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<ReceiverProduct>(0x0100));
        bus.AddDevice(device);
        const std::uint64_t start = clock.NowMs();
        bus.Locks()->HoldElsewhere(device.get(), kDialog,
                                   [&clock, at = start + c.freeAfterMs] { return clock.NowMs() < at; });
        BootloaderLink link(bus);
        BootloaderSearch search(link, kReceiverProfile, ReceiverProduct::Package(), nullptr);
        int inUseTold = 0, waitingTold = 0;
        BootloaderWait wait;
        wait.waitMs = c.waitMs;
        wait.tell.waiting = [&] { ++waitingTold; };
        wait.tell.inUse = [&](const std::vector<ScanReport::Unopened>& inUse) {
            ++inUseTold;
            ASSERT_EQ(inUse.size(), 1u);
            EXPECT_EQ(inUse[0].error.holder, kDialog);
        };
        const WaitResult result = WaitForBootloader(search, clock, wait, nullptr, nullptr);
        EXPECT_EQ(result.result, c.result);
        EXPECT_EQ(inUseTold, c.waitMs > 0 ? 1 : 0);
        EXPECT_EQ(waitingTold, 0) << "told it is in use instead";
        if (c.result == Wait::kFound) {
            EXPECT_GE(clock.NowMs() - start, c.freeAfterMs);
            EXPECT_EQ(result.release, 0x0100u);
        } else {
            ASSERT_EQ(result.inUse.size(), 1u);
            EXPECT_EQ(result.inUse[0].path, "emulated:0");
            EXPECT_GE(clock.NowMs() - start, c.waitMs);
            EXPECT_EQ(Exchanges(*device), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace updater
