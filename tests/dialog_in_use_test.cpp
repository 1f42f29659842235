// The dialog and a device another program holds: it is shown as in use,
// Update stays disabled and nothing is sent to it until the monitor's next
// pass after the other program ended takes it. And the monitor never lets
// go of a device it holds, nor of the machine's wakefulness, between a
// receiver's switch and the end of its flash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/device_in_use.h"
#include "app/dialog_controller.h"
#include "bootentry/receiver_application_mode.h"
#include "device/bootloader_protocol.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/lock_file_stand_in.h"
#include "tests/support/counting_keep_awake.h"
#include "tests/support/fake_rumble_port.h"
#include "tests/support/locked_hid_bus.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_view.h"
#include "tests/support/update_rig.h"

namespace updater {
namespace {

using testing::CountingKeepAwake;
using testing::DeviceConfigFor;
using testing::GamepadProduct;
using testing::LockedHidBus;
using testing::ManualClock;
using testing::ReceiverProduct;
using testing::RecordingView;

constexpr HidIds kKeyboardIds{0x046D, 0xC077};

TEST(FirstInUseTest, OnlyOurDevicesThatAnotherProgramHoldsAreInUse) {
    const DeviceHolder named{"receiver_updater", 4711};
    const struct {
        const char* what;
        std::optional<HidIds> ids;
        OpenErrorKind kind;
        std::optional<DeviceHolder> holder;
        bool inUse;
    } cases[] = {
        {"our bootloader, holder named", kBootloaderIds, OpenErrorKind::kBusy, named, true},
        {"our bootloader, holder untold", kBootloaderIds, OpenErrorKind::kBusy, DeviceHolder{}, true},
        {"our bootloader held exclusively, no lock", kBootloaderIds, OpenErrorKind::kBusy, std::nullopt, true},
        {"our bootloader, not allowed", kBootloaderIds, OpenErrorKind::kPermissionDenied, std::nullopt, false},
        {"our bootloader, gone", kBootloaderIds, OpenErrorKind::kGone, std::nullopt, false},
        {"a keyboard the system keeps", kKeyboardIds, OpenErrorKind::kBusy, std::nullopt, false},
        {"a foreign device another program locked", kKeyboardIds, OpenErrorKind::kBusy, named, false},
        {"ids untold, locked by a program", std::nullopt, OpenErrorKind::kBusy, named, true},
        {"ids untold, no lock", std::nullopt, OpenErrorKind::kBusy, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScanReport report;
        OpenError error(c.kind);
        error.holder = c.holder;
        report.unopened.push_back({"/dev/hidraw0", c.ids, error});
        const auto found = FirstInUse(report, HidIdSet(kBootloaderIds));
        EXPECT_EQ(found.has_value(), c.inUse);
    }
}

// The running receiver's ids are ours too where the product is switched.
TEST(FirstInUseTest, TheRunningReceiverCountsWhereItIsSwitched) {
    ManualClock clock;
    ReceiverApplicationMode applicationMode(clock, static_cast<RumblePort*>(nullptr));
    const HidIdSet withSwitch = OurDeviceIds(&applicationMode);
    const HidIdSet without = OurDeviceIds(nullptr);
    const HidIds running = applicationMode.ApplicationModeIds().Ids().front();
    EXPECT_TRUE(withSwitch.Contains(kBootloaderIds));
    EXPECT_TRUE(withSwitch.Contains(running));
    EXPECT_TRUE(without.Contains(kBootloaderIds));
    EXPECT_FALSE(without.Contains(running));
}

// The demos' stand-in for another program's lock: the file's line names the
// holder; once the file is gone, the device is free.
TEST(LockFileStandInTest, TheFileNamesTheHolderWhileItExists) {
    const auto lockFile =
        std::filesystem::temp_directory_path() / ("updater-held-" + std::to_string(::getpid()));
    const struct {
        const char* line;
        DeviceHolder holder;
    } cases[] = {
        {"receiver_updater 4711", {"receiver_updater", 4711}},
        {"- 4711", {std::nullopt, 4711}},
        {"receiver_updater", {"receiver_updater", std::nullopt}},
        {"receiver_updater -", {"receiver_updater", std::nullopt}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ManualClock clock;
        EmulatedHidBus bus;
        auto device = std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<GamepadProduct>(0x0101));
        bus.AddDevice(device);
        std::ofstream(lockFile) << c.line << "\n";
        HoldWhileLockFileExists(bus, *device, lockFile);
        const auto info = bus.InterfaceAt(0);
        ASSERT_TRUE(info.has_value());
        OpenError error;
        EXPECT_EQ(bus.Open(*info, error), nullptr);
        EXPECT_EQ(error.kind, OpenErrorKind::kBusy);
        EXPECT_EQ(error.holder, std::optional<DeviceHolder>(c.holder));
        EXPECT_EQ(bus.ClaimPlace(*info, error), nullptr);
        std::filesystem::remove(lockFile);
        EXPECT_NE(bus.Open(*info, error), nullptr);
    }
}

template <class Product>
struct InUseRig {
    explicit InUseRig(bool switches = false)
        : rumble(switches ? std::make_unique<testing::FakeRumblePort>(clock, std::array<bool, 4>{true, false, false,
                                                                                                  false})
                          : nullptr),
          applicationMode(switches ? std::make_unique<ReceiverApplicationMode>(clock, rumble.get()) : nullptr),
          controller(Product::kProfile, Product::Package(),
                     {.bus = bus, .clock = clock, .view = view, .applicationMode = applicationMode.get(),
                      .keepAwake = &keepAwake}) {}
    ~InUseRig() { controller.CloseAndWait(); }

    void Plug(bool running = false, EmulatedFaults faults = {}) {
        auto config = DeviceConfigFor<Product>(0x0101, faults);
        config.startsInApplicationMode = running;
        device = std::make_shared<EmulatedDevice>(clock, config);
        emulated.AddDevice(device);
    }

    void Start() {
        controller.OnInitDialog();
        ASSERT_TRUE(clock.WaitUntilSleeping());
    }

    // Moves fake time on in small steps until `done` holds.
    template <class Pred>
    bool StepUntil(Pred done, std::uint64_t limitMs = 30000) {
        for (std::uint64_t t = 0; t < limitMs; t += 12)
            if (done() || !clock.Step(12)) return done();
        return done();
    }

    // What reached the device: output reports and string requests.
    std::size_t Sent() const {
        std::size_t n = 0;
        for (const auto& line : device->Trace().Lines()) n += line.rfind("> ", 0) == 0 || line.rfind("S ", 0) == 0;
        return n;
    }
    std::size_t EntryRequests() const {
        std::size_t n = 0;
        for (const auto& line : device->Trace().Lines()) n += line.rfind("S ", 0) == 0;
        return n;
    }
    // How often the Device field was given `text`.
    std::size_t TimesShown(const std::string& text) const {
        const auto events = view.Events();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), "field device " + text));
    }

    ManualClock clock;
    RecordingView view;
    EmulatedHidBus emulated;
    LockedHidBus bus{emulated};
    CountingKeepAwake keepAwake;
    std::shared_ptr<EmulatedDevice> device;
    std::unique_ptr<testing::FakeRumblePort> rumble;
    std::unique_ptr<ApplicationModeSwitch> applicationMode;
    DialogController controller;
};

// Another program on the same devices, seeing the locks as the system shows
// them to every program.
struct OtherProgram {
    OtherProgram(EmulatedHidBus& dialogs, std::shared_ptr<EmulatedDevice> device) {
        bus.ShareLocks(dialogs.Locks());
        bus.NameProgram({"receiver_updater_cli", 99});
        bus.AddDevice(std::move(device));
    }
    // Tries to open whatever is present; what it opened it closes at once.
    struct Tried {
        std::size_t opened = 0;
        std::size_t refused = 0;
    };
    Tried TryEvery() {
        Tried tried;
        for (std::size_t i = 0; const auto info = bus.InterfaceAt(i); ++i) {
            OpenError error;
            if (bus.Open(*info, error)) ++tried.opened;
            else tried.refused += error.kind == OpenErrorKind::kBusy;
        }
        return tried;
    }
    EmulatedHidBus bus;
};

template <class Product>
class DialogInUseTest : public ::testing::Test {};

using Products = ::testing::Types<ReceiverProduct, GamepadProduct>;
TYPED_TEST_SUITE(DialogInUseTest, Products);

// Shown with what the system told of the holder, once; then taken at the
// first pass after the other program ended, and shown as usual.
TYPED_TEST(DialogInUseTest, AHeldDeviceIsShownInUseUntilItIsFreeThenTaken) {
    const struct {
        const char* what;
        std::optional<DeviceHolder> holder;
        std::string text;
    } cases[] = {
        {"program and process", DeviceHolder{"receiver_updater", 4711}, "In use by receiver_updater, process 4711"},
        {"process only", DeviceHolder{std::nullopt, 4711}, "In use by another program, process 4711"},
        {"program only", DeviceHolder{"gamepad_updater_cli", std::nullopt}, "In use by gamepad_updater_cli"},
        {"neither", DeviceHolder{}, "In use by another program"},
        {"no lock told", std::nullopt, "In use by another program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InUseRig<TypeParam> rig;
        rig.Plug();
        rig.bus.HoldElsewhere(c.holder);
        rig.Start();
        ASSERT_TRUE(rig.clock.Step(1000));
        EXPECT_EQ(rig.view.Field(DialogField::kDevice), c.text);
        EXPECT_EQ(rig.view.Field(DialogField::kDeviceVersion), "");
        EXPECT_FALSE(rig.view.ButtonEnabled());
        ASSERT_TRUE(rig.clock.Step(1000));
        ASSERT_TRUE(rig.clock.Step(1000));
        EXPECT_EQ(rig.TimesShown(c.text), 1u);  // announced once, not at every pass
        EXPECT_GE(rig.bus.Refusals(), 3u);
        EXPECT_EQ(rig.Sent(), 0u);

        // A click that reaches the controller anyway starts nothing.
        const auto sleeps = rig.clock.SleepsStarted();
        rig.controller.OnUpdateClicked();
        ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));  // its grace
        ASSERT_TRUE(rig.clock.Step(100));
        EXPECT_EQ(rig.Sent(), 0u);
        EXPECT_FALSE(rig.view.ButtonEnabled());

        rig.bus.Free();
        ASSERT_TRUE(rig.clock.Step(1000));
        EXPECT_EQ(rig.view.Field(DialogField::kDevice), TypeParam::kProfile.deviceText);
        EXPECT_EQ(rig.view.Field(DialogField::kDeviceVersion), "V1.01");
        EXPECT_TRUE(rig.view.ButtonEnabled());
    }
}

// The other program is another bus on the same devices that opened the
// bootloader first: its lock is what the dialog meets, named as that program.
TYPED_TEST(DialogInUseTest, ADeviceAnotherProgramHasOpenIsTakenOnceItClosesIt) {
    InUseRig<TypeParam> rig;
    rig.Plug();
    OtherProgram other(rig.emulated, rig.device);
    OpenError error;
    auto held = other.bus.Open(*other.bus.InterfaceAt(0), error);
    ASSERT_NE(held, nullptr);
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "In use by receiver_updater_cli, process 99");
    EXPECT_FALSE(rig.view.ButtonEnabled());
    EXPECT_EQ(rig.Sent(), 0u);
    held.reset();  // the other program ends
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_TRUE(rig.view.ButtonEnabled());
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), TypeParam::kProfile.deviceText);
}

// The other program ended and took the device with it (it left for its
// firmware, or was unplugged): the in-use text goes.
TYPED_TEST(DialogInUseTest, TheInUseTextGoesWhenTheDeviceLeavesWithTheOtherProgram) {
    InUseRig<TypeParam> rig;
    rig.Plug();
    rig.bus.HoldElsewhere(DeviceHolder{"receiver_updater", 4711});
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_NE(rig.view.Field(DialogField::kDevice), "");
    rig.device->Unplug();
    rig.bus.Free();
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "");
    EXPECT_FALSE(rig.view.ButtonEnabled());
    // And shown again as in use when it comes back held.
    rig.bus.HoldElsewhere(DeviceHolder{});
    rig.device->Plug();
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "In use by another program");
}

// A foreign interface that is busy (a keyboard the system keeps to itself)
// is not our device in use.
TYPED_TEST(DialogInUseTest, ABusyForeignInterfaceIsNotShown) {
    InUseRig<TypeParam> rig;
    rig.emulated.AddForeign({kKeyboardIds, OpenErrorKind::kBusy});
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "");
    EXPECT_EQ(rig.emulated.ForeignOpens(), 0u);
}

// The update the user starts works through the handle the monitor holds
// and keeps alive: the device is never closed and opened again between
// them, which would let another program in.
TYPED_TEST(DialogInUseTest, TheUpdateKeepsTheHandleTheMonitorHolds) {
    InUseRig<TypeParam> rig;
    rig.Plug();
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_TRUE(rig.view.ButtonEnabled());
    ASSERT_TRUE(rig.clock.Step(200));  // a keep-alive
    const std::size_t opens = rig.bus.Opens();
    // The other program tries from now on: it gets nothing while we hold it.
    rig.bus.HoldElsewhere(DeviceHolder{"gamepad_updater_cli", 99});
    const auto sleeps = rig.clock.SleepsStarted();
    rig.controller.OnUpdateClicked();
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));
    ASSERT_TRUE(rig.clock.Step(100));
    EXPECT_EQ(rig.bus.Opens(), opens);
    EXPECT_EQ(rig.bus.Refusals(), 0u);
    EXPECT_TRUE(rig.device->Finished());
    const auto boxes = rig.view.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "OK");
}

// The receiver running its firmware, held by another program: shown in
// use, neither cued nor asked into its bootloader until it is free.
TEST(ReceiverInUseTest, AHeldRunningReceiverIsNotSwitched) {
    InUseRig<ReceiverProduct> rig(true);
    rig.Plug(true);
    rig.bus.HoldElsewhere(DeviceHolder{"receiver_updater_cli", 812});
    rig.Start();
    ASSERT_TRUE(rig.clock.Step(1000));
    ASSERT_TRUE(rig.clock.Step(1000));
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), "In use by receiver_updater_cli, process 812");
    EXPECT_EQ(rig.Sent(), 0u);
    EXPECT_TRUE(rig.rumble->Calls().empty());
    EXPECT_EQ(rig.keepAwake.taken.load(), 0);

    rig.bus.Free();
    ASSERT_TRUE(rig.StepUntil([&] { return rig.view.ButtonEnabled(); }));
    EXPECT_EQ(rig.EntryRequests(), 5u);
    EXPECT_EQ(rig.view.Field(DialogField::kDevice), kReceiverProfile.deviceText);
}

// The switch is part of the flash: the machine is kept on from the entry
// request, through the bootloader's arrival, to the end of its flash.
TEST(ReceiverInUseTest, TheMachineIsKeptOnFromTheEntryRequestToTheEndOfTheFlash) {
    InUseRig<ReceiverProduct> rig(true);
    rig.Plug(true);
    rig.Start();
    ASSERT_TRUE(rig.StepUntil([&] { return rig.EntryRequests() >= 1; }));
    EXPECT_EQ(rig.keepAwake.held.load(), 1);  // from the request's start
    ASSERT_TRUE(rig.StepUntil([&] { return rig.view.ButtonEnabled(); }));
    ASSERT_TRUE(rig.clock.Step(200));
    ASSERT_TRUE(rig.clock.Step(200));
    EXPECT_EQ(rig.keepAwake.held.load(), 1);  // the bootloader is held, not yet flashed
    const auto sleeps = rig.clock.SleepsStarted();
    rig.controller.OnUpdateClicked();
    ASSERT_TRUE(rig.clock.WaitForSleepsStarted(sleeps + 1));
    ASSERT_TRUE(rig.clock.Step(100));
    EXPECT_TRUE(rig.device->Finished());
    EXPECT_EQ(rig.keepAwake.held.load(), 0);
    EXPECT_EQ(rig.keepAwake.taken.load(), 2);  // the switch's, and the flash's own
}

// The place the receiver restarts at is the dialog's from before its entry
// request until it has the bootloader that appears there open: another
// program finds that bootloader held even before the dialog has opened it.
TEST(ReceiverInUseTest, TheSwitchHoldsThePlaceUntilTheBootloaderIsOpen) {
    InUseRig<ReceiverProduct> rig(true);
    rig.emulated.NameProgram({"receiver_updater", 4711});
    rig.Plug(true);
    OtherProgram other(rig.emulated, rig.device);
    rig.Start();
    ASSERT_TRUE(rig.StepUntil([&] { return rig.EntryRequests() >= 1; }));
    EXPECT_EQ(rig.bus.LiveClaims(), 1u);
    std::size_t opened = 0;
    std::size_t refusedUnopened = 0;  // held by the claim alone
    ASSERT_TRUE(rig.StepUntil([&] {
        const bool dialogHasIt = rig.device->LiveHandles() > 0;
        const auto tried = other.TryEvery();
        opened += tried.opened;
        if (!dialogHasIt) refusedUnopened += tried.refused;
        return rig.view.ButtonEnabled();
    }));
    EXPECT_EQ(opened, 0u);
    EXPECT_GT(refusedUnopened, 0u);
    EXPECT_EQ(rig.bus.LiveClaims(), 0u);  // its open handle holds it now
    EXPECT_EQ(rig.bus.Claims(), 1u);
    EXPECT_EQ(other.TryEvery().refused, 1u);
}

// Let go when what was switched is gone: the bootloader unplugged before
// any flash, or no bootloader appeared in time.
TEST(ReceiverInUseTest, TheSwitchsHoldEndsWhenItsDeviceIsGone) {
    {
        InUseRig<ReceiverProduct> rig(true);
        rig.Plug(true);
        rig.Start();
        ASSERT_TRUE(rig.StepUntil([&] { return rig.view.ButtonEnabled(); }));
        ASSERT_EQ(rig.keepAwake.held.load(), 1);
        rig.device->Unplug();
        ASSERT_TRUE(rig.clock.Step(200));
        EXPECT_FALSE(rig.view.ButtonEnabled());
        EXPECT_EQ(rig.keepAwake.held.load(), 0);
    }
    {
        InUseRig<ReceiverProduct> rig(true);
        rig.Plug(true);
        rig.Start();
        ASSERT_TRUE(rig.StepUntil([&] { return rig.EntryRequests() == 5; }));
        ASSERT_EQ(rig.bus.LiveClaims(), 1u);
        rig.device->Unplug();  // mid-restart: nothing comes back
        ASSERT_TRUE(rig.StepUntil([&] { return rig.keepAwake.held.load() == 0; }, 12000));
        EXPECT_EQ(rig.keepAwake.taken.load(), 1);
        EXPECT_EQ(rig.bus.LiveClaims(), 0u);  // the place too
    }
}

// Closing the dialog lets go of it too, and of the place, whether the
// bootloader has appeared or not.
TEST(ReceiverInUseTest, TheSwitchsHoldEndsWithTheDialog) {
    for (const bool appeared : {true, false}) {
        SCOPED_TRACE(appeared ? "bootloader shown" : "mid-restart");
        InUseRig<ReceiverProduct> rig(true);
        rig.Plug(true);
        rig.Start();
        ASSERT_TRUE(rig.StepUntil([&] { return appeared ? rig.view.ButtonEnabled() : rig.EntryRequests() == 5; }));
        ASSERT_TRUE(rig.clock.Step(100));  // past the request's last wait: the monitor waits for its next pass
        ASSERT_EQ(rig.keepAwake.held.load(), 1);
        ASSERT_EQ(rig.bus.LiveClaims(), appeared ? 0u : 1u);
        rig.controller.CloseAndWait();
        EXPECT_EQ(rig.keepAwake.held.load(), 0);
        EXPECT_EQ(rig.bus.LiveClaims(), 0u);
    }
}

}  // namespace
}  // namespace updater
