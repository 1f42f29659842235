// The evdev rumble port's choice and order of controllers. Real force
// feedback needs a controller; what can be checked without one is here, and
// it must run cleanly on a machine without /dev/input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux_input/evdev_rumble_port.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

TEST(EvdevRumblePort, ReadsEventNumbersOfEventNodesOnly) {
    EXPECT_EQ(EventNodeNumber("event0"), 0u);
    EXPECT_EQ(EventNodeNumber("event12"), 12u);
    EXPECT_FALSE(EventNodeNumber("event"));
    EXPECT_FALSE(EventNodeNumber("event1a"));
    EXPECT_FALSE(EventNodeNumber("js0"));
    EXPECT_FALSE(EventNodeNumber("mouse0"));
    EXPECT_FALSE(EventNodeNumber("by-id"));
    EXPECT_FALSE(EventNodeNumber("xevent3"));
    EXPECT_FALSE(EventNodeNumber("event-1"));
}

TEST(EvdevRumblePort, OrdersEventNodesByNumber) {
    std::vector<std::string> names = {".", "..", "event10", "by-path", "event2", "js0", "mice",
                                      "event0", "event1a", "event11", "event1"};
    EXPECT_EQ(OrderEventNodes(names),
              (std::vector<std::string>{"event0", "event1", "event2", "event10", "event11"}));
    EXPECT_TRUE(OrderEventNodes({}).empty());
}

EvdevCapabilities Caps(std::initializer_list<unsigned> keys, std::initializer_list<unsigned> effects) {
    EvdevCapabilities caps;
    for (unsigned key : keys) caps.keys.set(key);
    for (unsigned effect : effects) caps.forceFeedback.set(effect);
    return caps;
}

TEST(EvdevRumblePort, TakesGameControllersThatCanRumble) {
    EXPECT_TRUE(IsRumbleGameController(Caps({BTN_SOUTH, BTN_EAST, BTN_START}, {FF_RUMBLE, FF_PERIODIC})));
    EXPECT_TRUE(IsRumbleGameController(Caps({BTN_TRIGGER, BTN_THUMB}, {FF_RUMBLE})));  // a joystick
    EXPECT_TRUE(IsRumbleGameController(Caps({BTN_THUMBR}, {FF_RUMBLE})));
}

TEST(EvdevRumblePort, LeavesOtherDevicesAlone) {
    EXPECT_FALSE(IsRumbleGameController(Caps({BTN_SOUTH, BTN_EAST}, {})));            // no rumble
    EXPECT_FALSE(IsRumbleGameController(Caps({BTN_SOUTH}, {FF_PERIODIC, FF_CONSTANT})));  // no FF_RUMBLE
    EXPECT_FALSE(IsRumbleGameController(Caps({BTN_LEFT, BTN_RIGHT}, {FF_RUMBLE})));   // a mouse
    EXPECT_FALSE(IsRumbleGameController(Caps({KEY_A, KEY_ENTER}, {FF_RUMBLE})));      // a keyboard
    EXPECT_FALSE(IsRumbleGameController(Caps({BTN_TOUCH}, {FF_RUMBLE})));             // a touch screen
    EXPECT_FALSE(IsRumbleGameController(Caps({}, {})));
}

TEST(EvdevRumblePort, WithoutAnInputFolderNoSlotIsConnected) {
    EvdevRumblePort port("/nonexistent/input");
    for (int slot = -1; slot <= 4; ++slot) EXPECT_FALSE(port.IsConnected(slot)) << slot;
    port.SetMotors(0, 1000, 1000);  // nothing there: nothing happens
    port.SetMotors(0, 0, 0);
    port.SetMotors(7, 1, 1);
    EXPECT_TRUE(port.Controllers().empty());
}

TEST(EvdevRumblePort, FilesThatAreNoDevicesAreNoControllers) {
    fs::path dir = fs::temp_directory_path() / ("rumble_test_" + std::to_string(getpid()));
    fs::create_directories(dir / "by-id");
    for (const char* name : {"event0", "event1", "js0"}) std::ofstream(dir / name) << "not a device";
    EvdevRumblePort port(dir.string());
    EXPECT_FALSE(port.IsConnected(0));
    EXPECT_TRUE(port.Controllers().empty());
    fs::remove_all(dir);
}

// On this host: whatever /dev/input holds (or nothing), asking is safe.
TEST(EvdevRumblePort, TheHostsInputFolderCanBeAsked) {
    EvdevRumblePort port;
    auto controllers = port.Controllers();
    for (int slot = 0; slot < kRumbleSlotCount; ++slot)
        EXPECT_EQ(port.IsConnected(slot), static_cast<std::size_t>(slot) < controllers.size());
}

}  // namespace
}  // namespace updater
