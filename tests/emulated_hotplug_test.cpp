// The emulated bus's arrivals and removals reach a monitor through the
// hotplug port, coalesced like the real adapters' events.
#include <gtest/gtest.h>

#include <atomic>

#include "emulated/emulated_hotplug_source.h"
#include "tests/support/manual_clock.h"
#include "tests/support/update_rig.h"

namespace updater {
namespace {

class EmulatedHotplugTest : public ::testing::Test {
protected:
    void SetUp() override {
        device->Unplug();
        bus.AddDevice(device);
        ASSERT_TRUE(source.Start([this] { ++calls; }));
        ASSERT_TRUE(clock.WaitForSleepUntil(clock.NowMs() + HotplugNotifier::kIdleSleepMs));
    }

    // Does `change` now and returns the calls once the quiet window has passed.
    template <class Change>
    int CallsAfter(Change change) {
        const std::uint64_t at = clock.NowMs();
        change();
        EXPECT_TRUE(clock.WaitForSleepUntil(at + kHotplugQuietMs));
        clock.Advance(kHotplugQuietMs);
        EXPECT_TRUE(clock.WaitForSleepUntil(at + kHotplugQuietMs + HotplugNotifier::kIdleSleepMs));
        return calls;
    }

    testing::ManualClock clock;
    testing::FakeClock deviceClock;
    std::shared_ptr<EmulatedDevice> device =
        std::make_shared<EmulatedDevice>(deviceClock, testing::DeviceConfigFor<testing::GamepadProduct>(0x0100));
    EmulatedHidBus bus;
    EmulatedHotplugSource source{bus, clock};
    std::atomic<int> calls{0};
};

TEST_F(EmulatedHotplugTest, PlugUnplugAndAForeignArrivalEachWakeOneCall) {
    EXPECT_EQ(CallsAfter([&] { device->Plug(); }), 1);
    EXPECT_EQ(CallsAfter([&] { device->Unplug(); }), 2);
    EXPECT_EQ(CallsAfter([&] {
                  device->Plug();
                  device->Unplug();
                  device->Plug();
              }),
              3)
        << "a quick replug is one burst";
    EXPECT_EQ(CallsAfter([&] { bus.AddForeign({{0x046D, 0xC100}}); }), 4);
}

TEST_F(EmulatedHotplugTest, NothingIsToldAfterStopNorByADeviceThatOutlivesItsBus) {
    source.Stop();
    device->Plug();
    clock.Advance(10 * kHotplugQuietMs);
    EXPECT_EQ(calls, 0);

    auto survivor = std::make_shared<EmulatedDevice>(deviceClock, testing::DeviceConfigFor<testing::GamepadProduct>(0x0100));
    {
        EmulatedHidBus shortLived;
        shortLived.AddDevice(survivor);
    }
    survivor->Unplug();  // its bus is gone: nobody to tell, and no crash
    EXPECT_FALSE(survivor->Present());
}

}  // namespace
}  // namespace updater
