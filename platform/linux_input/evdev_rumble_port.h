// The rumble port on Linux: evdev force feedback (FF_RUMBLE). Slot i is the
// i-th game controller under /dev/input/event* that can rumble, in the order
// of the event numbers. Only <linux/input.h> and POSIX; no library.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bootentry/rumble_port.h"
#include "platform/linux_input/evdev_calls.h"

namespace updater {

// 12 for "event12"; nothing for any other name ("event", "event1a", "js0").
std::optional<unsigned> EventNodeNumber(std::string_view name);

// The event nodes among `names`, by event number (event2 before event10).
std::vector<std::string> OrderEventNodes(std::vector<std::string> names);

// A game controller (joystick or gamepad buttons) that supports FF_RUMBLE.
bool IsRumbleGameController(const EvdevCapabilities& capabilities);

class EvdevRumblePort final : public RumblePort {
public:
    // A motor setting lasts this long unless renewed: a program that stops
    // mid-cue does not leave the controller rumbling. (Closing the device,
    // which the kernel also does when the program ends, stops it at once.)
    static constexpr std::uint16_t kMotorHoldMs = 2000;

    explicit EvdevRumblePort(std::string inputDir = "/dev/input", EvdevCalls& calls = SystemEvdevCalls());
    ~EvdevRumblePort() override;
    EvdevRumblePort(const EvdevRumblePort&) = delete;
    EvdevRumblePort& operator=(const EvdevRumblePort&) = delete;

    // Re-reads the controllers present, then answers from them.
    bool IsConnected(int slot) override;
    // On the controllers of the last IsConnected.
    void SetMotors(int slot, std::uint16_t left, std::uint16_t right) override;

    // The controllers present now, slot by slot (their device paths).
    std::vector<std::string> Controllers();

private:
    // One event node seen in the input folder. Nodes that are not rumble
    // controllers are remembered too (fd -1), so that every refresh opens
    // only new or changed nodes.
    struct Node {
        std::string path;
        dev_t rdev = 0;
        std::int64_t ctimeNs = 0;
        int fd = -1;
        int effectId = -1;
    };

    void RefreshLocked();
    Node* ControllerLocked(int slot);
    int OpenController(const std::string& path);
    void Close(Node& node);
    bool WriteFfEvent(int fd, int effectId, std::int32_t value);

    const std::string m_inputDir;
    EvdevCalls& m_calls;
    std::mutex m_mutex;
    std::vector<Node> m_nodes;  // by event number
};

}  // namespace updater
