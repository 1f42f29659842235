// The emulated bus names its devices as the system does: node paths handed
// out anew at each arrival, the place a device is plugged in kept for good.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "device/entry_request.h"
#include "emulated/emulated_hid_bus.h"
#include "tests/support/app_mode_rig.h"
#include "tests/support/update_rig.h"

namespace updater {
namespace {

using testing::FakeClock;

// Path and location of each present interface, in the bus's order.
std::vector<std::pair<std::string, std::string>> Present(EmulatedHidBus& bus) {
    std::vector<std::pair<std::string, std::string>> present;
    bus.BeginScan({});
    for (std::size_t i = 0; auto info = bus.InterfaceAt(i); ++i) present.emplace_back(info->path, info->location);
    return present;
}

std::shared_ptr<EmulatedDevice> Gamepad(FakeClock& clock) {
    return std::make_shared<EmulatedDevice>(clock, testing::DeviceConfigFor<testing::GamepadProduct>(0x0100));
}

TEST(EmulatedLocations, DevicesArePlacedInTheOrderAddedAndForeignOnesNowhere) {
    FakeClock clock;
    EmulatedHidBus bus;
    bus.AddDevice(Gamepad(clock));
    bus.AddForeign({{0x046D, 0xC077}});
    bus.AddDevice(Gamepad(clock));
    using Seen = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Present(bus), (Seen{{"emulated:0", "usb:0-1"}, {"foreign:1", ""}, {"emulated:2", "usb:0-2"}}));
}

// Devices A, B and C (at usb:0-1, usb:0-2, usb:0-3) start at emulated:0..2;
// each step comes or goes, and the bus may or may not look in between.
TEST(EmulatedLocations, AReplugKeepsThePlaceWhileThePathIsHandedOutAsTheSystemWould) {
    enum class Step { kUnplug, kPlug, kLook, kForeignArrives };
    struct Action {
        Step step;
        char device = 0;
    };
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::map<char, std::string> paths;  // of the present devices afterwards
    };
    using enum Step;
    const Case cases[] = {
        {"a replug with nothing between gets its own node back", {{kUnplug, 'A'}, {kPlug, 'A'}}, {{'A', "emulated:0"}, {'B', "emulated:1"}, {'C', "emulated:2"}}},
        {"seen away first, the same", {{kUnplug, 'A'}, {kLook}, {kPlug, 'A'}}, {{'A', "emulated:0"}, {'B', "emulated:1"}, {'C', "emulated:2"}}},
        {"another arrival takes the freed node", {{kUnplug, 'A'}, {kForeignArrives}, {kPlug, 'A'}}, {{'A', "emulated:4"}, {'B', "emulated:1"}, {'C', "emulated:2"}}},
        {"two replugged in the other order swap nodes", {{kUnplug, 'A'}, {kUnplug, 'B'}, {kPlug, 'B'}, {kPlug, 'A'}}, {{'A', "emulated:1"}, {'B', "emulated:0"}, {'C', "emulated:2"}}},
        {"the same, looked at between", {{kUnplug, 'A'}, {kUnplug, 'B'}, {kLook}, {kPlug, 'B'}, {kLook}, {kPlug, 'A'}}, {{'A', "emulated:1"}, {'B', "emulated:0"}, {'C', "emulated:2"}}},
        {"a node freed after an arrival is not the arrival's", {{kUnplug, 'C'}, {kLook}, {kPlug, 'C'}, {kUnplug, 'A'}}, {{'B', "emulated:1"}, {'C', "emulated:2"}}},
        {"an arrival after a leave takes the lowest node free", {{kUnplug, 'C'}, {kLook}, {kUnplug, 'A'}, {kPlug, 'C'}}, {{'B', "emulated:1"}, {'C', "emulated:0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        EmulatedHidBus bus;
        std::map<char, std::shared_ptr<EmulatedDevice>> devices;
        for (char name : {'A', 'B', 'C'}) {
            devices[name] = Gamepad(clock);
            bus.AddDevice(devices[name]);
        }
        bus.AddForeign({{0x046D, 0xC077}});  // foreign:3
        for (const Action& action : c.actions) {
            switch (action.step) {
            case kUnplug: devices[action.device]->Unplug(); break;
            case kPlug: devices[action.device]->Plug(); break;
            case kLook: Present(bus); break;
            case kForeignArrives: bus.AddForeign({{0x046D, 0xC100}}); break;
            }
        }
        const auto present = Present(bus);
        for (const auto& [name, path] : c.paths) {
            const std::string location = "usb:0-" + std::to_string(name - 'A' + 1);
            EXPECT_NE(std::find(present.begin(), present.end(), std::pair{path, location}), present.end())
                << name << " at " << path << " (" << location << ")";
            EXPECT_EQ(bus.DeviceNamed(location), devices[name]);
            EXPECT_EQ(bus.DeviceNamed(path), devices[name]);
        }
        EXPECT_EQ(std::count_if(present.begin(), present.end(), [](const auto& p) { return !p.second.empty(); }),
                  static_cast<std::ptrdiff_t>(c.paths.size()));
    }
}

TEST(EmulatedLocations, AHandleFromBeforeAReplugStaysDeadAtItsOldNode) {
    FakeClock clock;
    EmulatedHidBus bus;
    auto first = Gamepad(clock);
    auto second = Gamepad(clock);
    bus.AddDevice(first);
    bus.AddDevice(second);
    OpenError error;
    auto before = bus.Open({"emulated:0", std::nullopt, "usb:0-1"}, error);
    ASSERT_TRUE(before);
    first->Unplug();
    second->Unplug();
    second->Plug();  // takes emulated:0
    first->Plug();
    EXPECT_EQ(bus.DeviceNamed("emulated:0"), second);
    EXPECT_FALSE(before->GetAttributes()) << "the old handle reaches no device";
    auto now = bus.Open({"emulated:0", std::nullopt, "usb:0-2"}, error);
    ASSERT_TRUE(now);
    EXPECT_EQ(second->OpenCount(), 1u);
}

TEST(EmulatedLocations, TheReceiverKeepsItsPlaceAcrossItsRestartIntoTheBootloader) {
    FakeClock clock;
    EmulatedHidBus bus;
    auto other = std::make_shared<EmulatedDevice>(clock, testing::AppModeConfig());
    auto receiver = std::make_shared<EmulatedDevice>(clock, testing::AppModeConfig());
    bus.AddDevice(other);
    bus.AddDevice(receiver);
    OpenError error;
    auto app = bus.Open({"emulated:1", std::nullopt, "usb:0-2"}, error);
    ASSERT_TRUE(app);
    // The other leaves meanwhile, freeing the lower node.
    other->Unplug();
    std::vector<std::uint8_t> buffer(65);
    for (auto length : EntryLengths) app->GetIndexedString(EntryStringIndex, std::span(buffer).first(length));
    app.reset();
    EXPECT_EQ(Present(bus), (std::vector<std::pair<std::string, std::string>>{})) << "restarting";
    clock.Advance(1'000);
    EXPECT_EQ(Present(bus), (std::vector<std::pair<std::string, std::string>>{{"emulated:0", "usb:0-2"}}));
    EXPECT_FALSE(receiver->InApplicationMode());
}

}  // namespace
}  // namespace updater
