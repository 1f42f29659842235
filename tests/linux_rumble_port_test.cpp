// The evdev rumble port: its choice and order of controllers, and the force
// feedback it sends them, through a fake of the kernel's calls; and that it
// runs cleanly against real files on a machine without controllers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

#include "platform/linux_input/evdev_rumble_port.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// Checks the evdev rumble port in steps: the rules for node names and capabilities, then the port
// on folders that hold no devices, then its force feedback traffic on a fake kernel. The fake's
// nodes can be edited between calls, and it logs opens, uploads, events, removals and closes as
// lines of text, so a test compares both order and values. IsConnected makes the port look through
// the folder, and SetMotors works on the controllers found there. A test therefore calls
// IsConnected before it expects motor traffic, and uses TakeCalls to drop the lines logged so far.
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
    // Sorted as text, event10 and event11 would come before event2. The list also mixes in names
    // that are not "event" followed by digits alone, which have to drop out.
    std::vector<std::string> names = {".", "..", "event10", "by-path", "event2", "js0", "mice",
                                      "event0", "event1a", "event11", "event1"};
    EXPECT_EQ(OrderEventNodes(names),
              (std::vector<std::string>{"event0", "event1", "event2", "event10", "event11"}));
    EXPECT_TRUE(OrderEventNodes({}).empty());
}

// Builds the capabilities a node would report, one bit per key or effect code. Either list may be
// empty, which stands for a device without such keys or effects.
EvdevCapabilities Caps(std::initializer_list<unsigned> keys, std::initializer_list<unsigned> effects) {
    EvdevCapabilities caps;
    for (unsigned key : keys) caps.keys.set(key);
    for (unsigned effect : effects) caps.forceFeedback.set(effect);
    return caps;
}

TEST(EvdevRumblePort, TakesGameControllersThatCanRumble) {
    EXPECT_TRUE(IsRumbleGameController(Caps({BTN_SOUTH, BTN_EAST, BTN_START}, {FF_RUMBLE, FF_PERIODIC})));
    EXPECT_TRUE(IsRumbleGameController(Caps({BTN_TRIGGER, BTN_THUMB}, {FF_RUMBLE})));  // a joystick
    // A single controller button is enough, even without BTN_SOUTH or BTN_TRIGGER.
    EXPECT_TRUE(IsRumbleGameController(Caps({BTN_THUMBR}, {FF_RUMBLE})));
}

// Each case lacks a game controller button, FF_RUMBLE or both; having just one of the two must not
// be enough.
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
    // Slots outside the range of found controllers, negative ones included, are a valid question
    // with the answer no.
    for (int slot = -1; slot <= 4; ++slot) EXPECT_FALSE(port.IsConnected(slot)) << slot;
    port.SetMotors(0, 1000, 1000);  // nothing there: nothing happens
    port.SetMotors(0, 0, 0);
    port.SetMotors(7, 1, 1);
    EXPECT_TRUE(port.Controllers().empty());
}

TEST(EvdevRumblePort, FilesThatAreNoDevicesAreNoControllers) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    fs::path dir = fs::temp_directory_path() / ("rumble_test_" + std::to_string(getpid()));
    fs::create_directories(dir / "by-id");
    // By name event0 and event1 would qualify. They are regular files, so the port has to turn
    // them down by what the system reports about them.
    for (const char* name : {"event0", "event1", "js0"}) std::ofstream(dir / name) << "not a device";
    EvdevRumblePort port(dir.string());
    EXPECT_FALSE(port.IsConnected(0));
    EXPECT_TRUE(port.Controllers().empty());
    fs::remove_all(dir);
}

// The kernel as the port sees it: event nodes with their capabilities, and
// every call that changes something, one line each.
class FakeEvdev final : public EvdevCalls {
public:
    // The change time is what tells a replaced node from the same one: a test raises ctimeNs to
    // make a new device appear under an old name.
    struct Node {
        EvdevCapabilities capabilities;
        std::int64_t ctimeNs = 1;
    };
    std::map<std::string, Node> nodes;  // by name in /dev/input
    std::vector<std::string> calls;
    bool uploadsFail = false;

    // The map yields names in text order, event10 before event2, so the port gets no help with the
    // numeric order of its slots. Any other folder looks empty.
    std::vector<std::string> ListFolder(const std::string& dir) override {
        std::vector<std::string> names{".", ".."};
        if (dir == "/dev/input")
            for (const auto& entry : nodes) names.push_back(entry.first);
        return names;
    }
    // A node missing from the map yields nothing. This call changes nothing in the kernel, so it
    // is not logged, and neither are listing and reading capabilities.
    std::optional<EvdevNodeStat> StatCharDevice(const std::string& path) override {
        auto node = nodes.find(Name(path));
        if (node == nodes.end()) return std::nullopt;
        return EvdevNodeStat{13, node->second.ctimeNs};
    }
    // Descriptors count upwards and are not reused after Close, so an old one can't come to mean a
    // newer node. The calls that take a descriptor look it up with at(), which throws if it was
    // never opened or is already closed.
    int Open(const std::string& path) override {
        const int fd = m_nextFd++;
        m_open[fd] = Name(path);
        calls.push_back("open " + Name(path));
        return fd;
    }
    std::optional<EvdevCapabilities> ReadCapabilities(int fd) override {
        return nodes.at(m_open.at(fd)).capabilities;
    }
    // Follows the kernel's rule for effect ids: -1 asks for a new effect, whose id is written back
    // into the caller's structure, while an id of 0 or more updates that effect in place. The line
    // is logged before the id is assigned, so a first upload reads "id -1" and the next one for
    // the same effect "id 0".
    bool UploadEffect(int fd, ff_effect& effect) override {
        calls.push_back("upload " + m_open.at(fd) + " type " + std::to_string(effect.type) + " id " +
                        std::to_string(effect.id) + " strong " + std::to_string(effect.u.rumble.strong_magnitude) +
                        " weak " + std::to_string(effect.u.rumble.weak_magnitude) + " ms " +
                        std::to_string(effect.replay.length));
        // The attempt is already logged at this point, so a test can see an upload that was
        // refused. The id stays as it was.
        if (uploadsFail) return false;
        if (effect.id < 0) effect.id = static_cast<std::int16_t>(m_nextEffect++);
        return true;
    }
    void RemoveEffect(int fd, int effectId) override {
        calls.push_back("remove " + m_open.at(fd) + " effect " + std::to_string(effectId));
    }
    bool WriteEvent(int fd, const input_event& event) override {
        calls.push_back("event " + m_open.at(fd) + " type " + std::to_string(event.type) + " code " +
                        std::to_string(event.code) + " value " + std::to_string(event.value));
        return true;
    }
    // Takes the name from m_open, not from nodes, so a descriptor can still be closed after its
    // node was erased. The entry must go last, since the log line needs it.
    void Close(int fd) override {
        calls.push_back("close " + m_open.at(fd));
        m_open.erase(fd);
    }

    // Hands over the log and leaves it empty, so the next comparison covers only what happened
    // since.
    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

private:
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole string is returned.
    static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
    std::map<int, std::string> m_open;
    int m_nextFd = 3;
    int m_nextEffect = 0;
};

const EvdevCapabilities kGamepad = Caps({BTN_SOUTH, BTN_EAST}, {FF_RUMBLE});
const EvdevCapabilities kKeyboard = Caps({KEY_A, KEY_ENTER}, {});

// FF_RUMBLE is 0x50, EV_FF 0x15; the hold time is EvdevRumblePort::kMotorHoldMs.
TEST(EvdevRumblePortOnAFake, SlotsFollowTheEventNumbersAndOtherDevicesAreClosedAgain) {
    FakeEvdev kernel;
    kernel.nodes = {{"event10", {kGamepad}}, {"event2", {kGamepad}}, {"event1", {kKeyboard}}};
    EvdevRumblePort port("/dev/input", kernel);
    EXPECT_TRUE(port.IsConnected(1));
    EXPECT_FALSE(port.IsConnected(2));
    EXPECT_EQ(port.Controllers(), (std::vector<std::string>{"/dev/input/event2", "/dev/input/event10"}));
    // Each node is opened once; the keyboard is let go at once.
    EXPECT_EQ(kernel.TakeCalls(),
              (std::vector<std::string>{"open event1", "close event1", "open event2", "open event10"}));
    // Slot 1 is event10, the second gamepad by number. Both strengths arrive unscaled. In decimal
    // FF_RUMBLE is 80 and EV_FF is 21; the event's code 0 is the effect id that the upload gave
    // back, and value 1 starts it.
    port.SetMotors(1, 256, 65279);
    EXPECT_EQ(kernel.TakeCalls(), (std::vector<std::string>{"upload event10 type 80 id -1 strong 256 weak 65279 ms 2000",
                                                            "event event10 type 21 code 0 value 1"}));
}

TEST(EvdevRumblePortOnAFake, OneEffectIsUpdatedAndReplayedThenStoppedAndRemovedOnClose) {
    FakeEvdev kernel;
    kernel.nodes = {{"event4", {kGamepad}}};
    {
        // The inner block ends the port's life before the last comparison, so the lines checked
        // there come from its destructor.
        EvdevRumblePort port("/dev/input", kernel);
        port.SetMotors(0, 1, 1);  // before IsConnected: no controller known yet
        ASSERT_TRUE(port.IsConnected(0));
        kernel.TakeCalls();
        port.SetMotors(0, 512, 1000);
        // The effect already has id 0, so this updates it and starts it again; no second effect is
        // created.
        port.SetMotors(0, 768, 0);
        port.SetMotors(0, 0, 0);
        port.SetMotors(4, 1, 1);  // no such slot
        EXPECT_EQ(kernel.TakeCalls(), (std::vector<std::string>{
                                          "upload event4 type 80 id -1 strong 512 weak 1000 ms 2000",
                                          "event event4 type 21 code 0 value 1",
                                          "upload event4 type 80 id 0 strong 768 weak 0 ms 2000",
                                          "event event4 type 21 code 0 value 1",
                                          "event event4 type 21 code 0 value 0",  // stopped, not set to zero
                                      }));
    }
    // The destructor sends a stop although the motors were already stopped, then removes the
    // effect, and closes last because both steps need the open descriptor.
    EXPECT_EQ(kernel.TakeCalls(), (std::vector<std::string>{"event event4 type 21 code 0 value 0",
                                                            "remove event4 effect 0", "close event4"}));
}

TEST(EvdevRumblePortOnAFake, StoppingWhatNeverPlayedSendsNothingAndAFailedUploadIsNotPlayed) {
    FakeEvdev kernel;
    kernel.nodes = {{"event0", {kGamepad}}};
    kernel.uploadsFail = true;
    EvdevRumblePort port("/dev/input", kernel);
    ASSERT_TRUE(port.IsConnected(0));
    kernel.TakeCalls();
    // No effect has been uploaded yet, so there is nothing to stop and this call leaves no line.
    // The single upload expected below belongs to the call after it.
    port.SetMotors(0, 0, 0);
    port.SetMotors(0, 9, 9);
    EXPECT_EQ(kernel.TakeCalls(), (std::vector<std::string>{"upload event0 type 80 id -1 strong 9 weak 9 ms 2000"}));
}

// A node whose change time moved is another device: the old one is closed
// with its effect removed, the new one opened; an unchanged one is kept open.
TEST(EvdevRumblePortOnAFake, ARefreshReopensOnlyNodesThatChanged) {
    FakeEvdev kernel;
    kernel.nodes = {{"event0", {kGamepad}}, {"event1", {kGamepad}}};
    EvdevRumblePort port("/dev/input", kernel);
    ASSERT_TRUE(port.IsConnected(0));
    // Gives event1 an effect, so that its later closing has something to stop and remove.
    port.SetMotors(1, 5, 5);
    kernel.TakeCalls();
    kernel.nodes["event1"].ctimeNs = 2;
    ASSERT_TRUE(port.IsConnected(1));
    // The new node is opened before the old descriptor is stopped, cleared and closed. event0 does
    // not appear, as its change time is the same.
    EXPECT_EQ(kernel.TakeCalls(), (std::vector<std::string>{"open event1", "event event1 type 21 code 0 value 0",
                                                            "remove event1 effect 0", "close event1"}));
    kernel.nodes.erase("event0");
    // With event0 gone, event1 moves up to slot 0 and slot 1 is empty. event0 never had an effect,
    // so its closing needs no stop or removal.
    EXPECT_FALSE(port.IsConnected(1));
    EXPECT_EQ(kernel.TakeCalls(), (std::vector<std::string>{"close event0"}));
}

}  // namespace
}  // namespace updater
