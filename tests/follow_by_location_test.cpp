// The receiver asked into its bootloader is the one updated: the wait
// follows it by where it is plugged in, however its node changes, and a
// device chosen by its place is found wherever its node is now.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bootentry/bootloader_entry.h"
#include "bootentry/receiver_application_mode.h"
#include "emulated/emulated_hid_bus.h"
#include "tests/support/app_mode_rig.h"
#include "tests/support/fake_clock.h"
#include "update/wait_for_bootloader.h"

namespace updater {
namespace {

using testing::AppModeConfig;
using testing::DeviceConfigFor;
using testing::ReceiverProduct;

// A system that cannot tell where a device is plugged in.
class NoLocationsBus final : public HidBus {
public:
    explicit NoLocationsBus(HidBus& inner) : m_inner(inner) {}
    void BeginScan(std::span<const HidIds> only) override { m_inner.BeginScan(only); }
    std::optional<HidInterfaceInfo> InterfaceAt(std::size_t index) override {
        auto info = m_inner.InterfaceAt(index);
        if (info) info->location.clear();
        return info;
    }
    HidDeviceHandle Open(const HidInterfaceInfo& info, OpenError& error) override { return m_inner.Open(info, error); }

private:
    HidBus& m_inner;
};

std::size_t BootloaderCommands(EmulatedDevice& device) {
    std::size_t commands = 0;
    for (const auto& line : device.Trace().Lines())
        if (line.rfind("> ", 0) == 0) ++commands;
    return commands;
}

// Two receivers running their firmware; the second was already asked into
// its bootloader by someone else and appears there before the first, which
// the search switches, comes back.
TEST(FollowByLocation, TheReceiverSwitchedIsTheOneTakenNotAnotherThatAppearsMeanwhile) {
    const struct {
        const char* name;
        bool locationsKnown;
        bool firstTaken;
    } cases[] = {
        {"followed by its place", true, true},
        {"a system without places takes the first that appears, as ever", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeClock clock;
        EmulatedHidBus emulated;
        NoLocationsBus unlocated(emulated);
        HidBus& bus = c.locationsKnown ? static_cast<HidBus&>(emulated) : unlocated;
        auto slowConfig = AppModeConfig();
        slowConfig.bootloaderReturnMs = 2'500;
        auto fastConfig = AppModeConfig(0x0101);
        fastConfig.bootloaderReturnMs = 1'500;
        auto first = std::make_shared<EmulatedDevice>(clock, slowConfig);
        auto second = std::make_shared<EmulatedDevice>(clock, fastConfig);
        emulated.AddDevice(first);
        emulated.AddDevice(second);
        BootloaderLink link(bus);
        {
            HidInterfaceInfo at;
            auto other = FindApplicationDevice(emulated, nullptr, &at, "usb:0-2");
            ASSERT_TRUE(other);
            EnterBootloader(std::move(other), link.OutReport(), nullptr, clock);
        }
        ReceiverApplicationMode applicationMode(clock, nullptr);
        BootloaderSearch search(link, kReceiverProfile, ReceiverProduct::Package(), &applicationMode);
        search.Choose({"", true});  // as the command line: several are not guessed among

        const WaitResult found = WaitForBootloader(search, clock, {}, nullptr, nullptr);
        ASSERT_EQ(found.result, Wait::kFound);
        EXPECT_TRUE(found.enteredBootloader);
        EXPECT_EQ(found.release, c.firstTaken ? 0x0100u : 0x0101u);
        EXPECT_EQ(link.Location(), c.firstTaken ? "usb:0-1" : "");
        EXPECT_EQ(BootloaderCommands(*first), c.firstTaken ? 1u : 0u);
        EXPECT_EQ(BootloaderCommands(*second), c.firstTaken ? 0u : 1u);
    }
}

// --device usb:PORT: the receiver at that place is switched and followed;
// the other is left running its firmware, asked nothing.
TEST(FollowByLocation, AReceiverChosenByItsPlaceIsSwitchedThereAndTheOtherLeftAlone) {
    for (const std::string chosen : {"usb:0-1", "usb:0-2"}) {
        SCOPED_TRACE(chosen);
        testing::FakeClock clock;
        EmulatedHidBus bus;
        std::vector<std::shared_ptr<EmulatedDevice>> receivers;
        for (std::uint32_t release : {0x0100u, 0x0101u}) {
            receivers.push_back(std::make_shared<EmulatedDevice>(clock, AppModeConfig(release)));
            bus.AddDevice(receivers.back());
        }
        BootloaderLink link(bus);
        ReceiverApplicationMode applicationMode(clock, nullptr);
        BootloaderSearch search(link, kReceiverProfile, ReceiverProduct::Package(), &applicationMode);
        search.Choose({chosen, true});

        const WaitResult found = WaitForBootloader(search, clock, {}, nullptr, nullptr);
        ASSERT_EQ(found.result, Wait::kFound);
        EXPECT_EQ(link.Location(), chosen);
        const std::size_t asked = chosen == "usb:0-1" ? 0 : 1;
        for (std::size_t i = 0; i < receivers.size(); ++i) {
            EXPECT_EQ(receivers[i]->InApplicationMode(), i != asked) << i;
            EXPECT_EQ(BootloaderCommands(*receivers[i]), i == asked ? 1u : 0u) << i;
        }
    }
}

// A name from `list`, then the devices are replugged in the other order:
// the path now names the other device, the place still the same one.
TEST(FollowByLocation, APlaceNamesTheSameDeviceAfterAReplugThatMovedItsNode) {
    testing::FakeClock clock;
    EmulatedHidBus bus;
    std::vector<std::shared_ptr<EmulatedDevice>> pads;
    for (std::uint32_t release : {0x0110u, 0x010Fu}) {
        pads.push_back(std::make_shared<EmulatedDevice>(clock, DeviceConfigFor<ReceiverProduct>(release)));
        bus.AddDevice(pads.back());
    }
    BootloaderLink link(bus);
    const auto listed = FindEveryBootloader(link, ReceiverProduct::kIdentityByte, nullptr, nullptr);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].path, "emulated:1");
    EXPECT_EQ(listed[1].location, "usb:0-2");
    for (auto& pad : pads) pad->Unplug();
    pads[1]->Plug();
    pads[0]->Plug();

    const struct {
        std::string name;
        std::uint32_t release;
        std::string path;
    } cases[] = {
        {"usb:0-2", 0x010F, "emulated:0"},
        {"emulated:1", 0x0110, "emulated:1"},  // the node listed now holds the other one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OpenBootloaderAt(link, ReceiverProduct::kIdentityByte, c.name, nullptr, nullptr), c.release);
        EXPECT_EQ(link.Path(), c.path);
    }
}

}  // namespace
}  // namespace updater
