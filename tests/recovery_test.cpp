// Recovery at every report: a run cut short at any output report it sends
// (the device pulled out, a write that fails, a stop "now") leaves a device
// that the next run, on the same device plugged back in, updates whole:
// verified, its flash byte for byte the image, and one finish command.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bootentry/receiver_application_mode.h"
#include "device/entry_request.h"
#include "tests/support/interrupting_hid_bus.h"
#include "tests/support/update_rig.h"
#include "update/bootloader_search.h"
#include "update/wait_for_bootloader.h"

namespace updater {
namespace {

using testing::DeviceConfigFor;
using testing::FakeClock;
using testing::GamepadProduct;
using testing::InterruptingHidBus;
using testing::ReceiverProduct;
using testing::RecordingSink;

enum class Cut { kUnplug, kFailedWrite, kStopNow };

const char* CutName(Cut cut) {
    switch (cut) {
    case Cut::kUnplug: return "unplug";
    case Cut::kFailedWrite: return "failed write";
    case Cut::kStopNow: return "stop now";
    }
    return "?";
}

// One emulated device on an emulated bus, reached through the seam, with
// what the programs build on top: the link, the search (with the receiver's
// switch out of application mode) and the engine, in fake time.
template <class Product>
struct RecoveryRig {
    explicit RecoveryRig(EmulatedDeviceConfig config) {
        device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        bus.AddDevice(device);
        if (Product::kProfile.switchesApplicationMode)
            applicationMode = std::make_unique<ReceiverApplicationMode>(clock, nullptr);
    }

    // One run of a program: the search and the programs' wait for the
    // bootloader after an entry request (the command line's, without --wait),
    // then the update. Nothing when no bootloader was found.
    std::optional<UpdateOutcome> Run() {
        BootloaderSearch search(link, Product::kProfile, Product::Package(), applicationMode.get());
        const WaitResult found = WaitForBootloader(search, clock, {}, nullptr, &stop);
        const std::optional<std::uint32_t> release = found.release;
        if (!release) return std::nullopt;
        return UpdateFirmware(link, {Product::Package(), Product::kProfile, *release, false}, sink, &stop);
    }

    // The user pulls the device out if it is in, plugs it back in (which
    // restarts a bootloader), and runs the update again, with nothing
    // interrupting it.
    std::optional<UpdateOutcome> RunAgain() {
        device->Unplug();
        device->Plug();
        seam.beforeOutputReport = nullptr;
        seam.beforeStringRequest = nullptr;
        stop.Reset();
        return Run();
    }

    FakeClock clock;
    EmulatedHidBus bus;
    InterruptingHidBus seam{bus};
    std::shared_ptr<EmulatedDevice> device;
    std::unique_ptr<ApplicationModeSwitch> applicationMode;
    BootloaderLink link{seam};
    StopSignal stop;
    RecordingSink sink;
};

template <class Product>
EmulatedDeviceConfig FreshDevice(bool inApplicationMode) {
    auto config = DeviceConfigFor<Product>(Product::Package().fileRelease - 1);
    config.startsInApplicationMode = inApplicationMode;
    return config;
}

// Every output report a clean run sends, counted by the device.
template <class Product>
std::uint32_t ReportsOfACleanRun(bool inApplicationMode) {
    RecoveryRig<Product> rig(FreshDevice<Product>(inApplicationMode));
    const auto outcome = rig.Run();
    EXPECT_TRUE(outcome && outcome->Result() == UpdateResult::kVerified);
    EXPECT_EQ(rig.device->FinishCommands(), 1u);
    // The engine's own count of a full run, which failures are told against.
    EXPECT_EQ(outcome ? outcome->reportsPlanned : 0, rig.device->OutputReports());
    return rig.device->OutputReports();
}

// The second run's promise, after a first one cut at `where`.
template <class Product>
::testing::AssertionResult RecoversAfter(RecoveryRig<Product>& rig, const std::string& where) {
    const std::uint32_t finishesBefore = rig.device->FinishCommands();
    const auto outcome = rig.RunAgain();
    if (!outcome) return ::testing::AssertionFailure() << where << ": the second run found no bootloader";
    if (outcome->Result() != UpdateResult::kVerified)
        return ::testing::AssertionFailure() << where << ": the second run did not verify (step "
                                             << static_cast<int>(outcome->failedStep) << ")";
    const auto flash = rig.device->FlashImage();
    const auto image = Product::Package().Image();
    if (!std::ranges::equal(flash, image))
        return ::testing::AssertionFailure() << where << ": the flash is not the image";
    if (!outcome->finishSent || rig.device->FinishCommands() - finishesBefore != 1)
        return ::testing::AssertionFailure() << where << ": the second run sent "
                                             << rig.device->FinishCommands() - finishesBefore << " finish commands";
    return ::testing::AssertionSuccess();
}

// Cuts a run at each output report `k` of a full one in turn: the device
// is removed before it or fails its write (as --fault unplug:k and write:k
// do), or a stop "now" comes while it goes out, so that it is the last one
// sent.
template <class Product>
void RecoversFromACutAtEveryReport(Cut cut, bool inApplicationMode) {
    const std::uint32_t total = ReportsOfACleanRun<Product>(inApplicationMode);
    ASSERT_GT(total, Product::kBlockCount * 19);
    for (std::uint32_t k = 1; k <= total; ++k) {
        auto config = FreshDevice<Product>(inApplicationMode);
        if (cut == Cut::kUnplug) config.faults.unplugBeforeWrite = {k};
        if (cut == Cut::kFailedWrite) config.faults.failWriteAt = {k};
        RecoveryRig<Product> rig(std::move(config));
        if (cut == Cut::kStopNow)
            rig.seam.beforeOutputReport = [&rig, k](std::uint32_t number) {
                if (number == k) rig.stop.Request(StopStrength::kNow);
                return true;
            };
        const std::string where = std::string(CutName(cut)) + " at report " + std::to_string(k) + " of " +
                                  std::to_string(total);
        // The first run finishes only where nothing was lost: a stop that
        // came once every block was verified (the finish goes out whatever
        // the stop), or a failed identity query after an entry request,
        // which the wait for the bootloader asks again.
        const auto first = rig.Run();
        const bool finished = first && first->Result() == UpdateResult::kVerified && first->finishSent;
        const bool mayFinish = (cut == Cut::kStopNow && k + 1 >= total) ||
                               (cut == Cut::kFailedWrite && inApplicationMode && k == 1);
        ASSERT_EQ(finished, mayFinish) << where;
        ASSERT_EQ(rig.device->FinishCommands(), finished ? 1u : 0u) << where;
        ASSERT_TRUE(RecoversAfter(rig, where));
    }
}

template <class Product>
class RecoveryTest : public ::testing::Test {};

using Products = ::testing::Types<ReceiverProduct, GamepadProduct>;
TYPED_TEST_SUITE(RecoveryTest, Products);

constexpr Cut kCuts[] = {Cut::kUnplug, Cut::kFailedWrite, Cut::kStopNow};

TYPED_TEST(RecoveryTest, AfterEachKindOfCutAtEveryReport) {
    for (Cut cut : kCuts) RecoversFromACutAtEveryReport<TypeParam>(cut, false);
}

// The receiver running its firmware: the run begins with the entry request,
// then sends the same reports to its bootloader.
TEST(ReceiverFromApplicationModeRecoveryTest, AfterEachKindOfCutAtEveryReport) {
    for (Cut cut : kCuts) RecoversFromACutAtEveryReport<ReceiverProduct>(cut, true);
}

// The cut falls during the entry request, at each of its string requests:
// the receiver is pulled out before it, the request fails, or a stop comes
// (the request still goes out whole). Whether the receiver restarted or
// stayed running its firmware, the next run updates it.
TEST(ReceiverFromApplicationModeRecoveryTest, AfterACutDuringTheEntryRequest) {
    const std::size_t requests = EntryLengths.size();
    for (Cut cut : kCuts) {
        for (std::uint32_t k = 1; k <= requests; ++k) {
            RecoveryRig<ReceiverProduct> rig(FreshDevice<ReceiverProduct>(true));
            rig.seam.beforeStringRequest = [&rig, cut, k](std::uint32_t number) {
                if (number != k) return true;
                if (cut == Cut::kUnplug) rig.device->Unplug();
                if (cut == Cut::kStopNow) rig.stop.Request(StopStrength::kNow);
                return cut != Cut::kFailedWrite;
            };
            const std::string where =
                std::string(CutName(cut)) + " at string request " + std::to_string(k) + " of the entry request";
            const auto first = rig.Run();
            // Only a stop lets the request go out whole; the update it finds
            // then stops before its first report of its own.
            ASSERT_EQ(first.has_value(), cut == Cut::kStopNow) << where;
            if (first) {
                ASSERT_EQ(first->Result(), UpdateResult::kInterrupted) << where;
            }
            ASSERT_EQ(rig.device->FinishCommands(), 0u) << where;
            ASSERT_TRUE(RecoversAfter(rig, where));
        }
    }
}

}  // namespace
}  // namespace updater
