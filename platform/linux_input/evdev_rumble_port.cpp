/*
 * Maps rumble slots to evdev controllers and plays a force feedback effect on them. RefreshLocked
 * rebuilds the node list from the input folder, carrying over the descriptors of unchanged nodes,
 * and ControllerLocked counts the open ones to find a slot. IsConnected and Controllers refresh
 * first; SetMotors uses the list as it stands, so it does nothing until one of them has run. The
 * public methods and the destructor take m_mutex, and the private helpers expect it to be held
 * when they touch m_nodes.
 */
#include "platform/linux_input/evdev_rumble_port.h"

#include <algorithm>
#include <utility>

#include "bootentry/rumble_port.h"

namespace updater {

std::optional<unsigned> EventNodeNumber(std::string_view name) {
    constexpr std::string_view kPrefix = "event";
    if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    std::string_view digits = name.substr(kPrefix.size());
    // Nine digits reach at most 999999999, which fits a 32-bit unsigned, so the loop below cannot
    // overflow.
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    unsigned number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

std::vector<std::string> OrderEventNodes(std::vector<std::string> names) {
    // Must come before the sort, whose comparison dereferences the number without checking it.
    std::erase_if(names, [](const std::string& name) { return !EventNodeNumber(name); });
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        auto na = *EventNodeNumber(a), nb = *EventNodeNumber(b);
        return na != nb ? na < nb : a < b;  // "event01" and "event1": still a stable order
    });
    return names;
}

bool IsRumbleGameController(const EvdevCapabilities& capabilities) {
    if (!capabilities.forceFeedback.test(FF_RUMBLE)) return false;
    // Joystick buttons (BTN_TRIGGER ... BTN_DEAD) or gamepad buttons
    // (BTN_SOUTH ... BTN_THUMBR), as the kernel's joystick handler does.
    for (unsigned key = BTN_JOYSTICK; key <= BTN_THUMBR; ++key)
        if (capabilities.keys.test(key)) return true;
    return false;
}

EvdevRumblePort::EvdevRumblePort(std::string inputDir, EvdevCalls& calls)
    : m_inputDir(std::move(inputDir)), m_calls(calls) {}

EvdevRumblePort::~EvdevRumblePort() {
    std::lock_guard lock(m_mutex);
    for (Node& node : m_nodes) Close(node);
}

// Returns a descriptor the caller owns, or -1 with nothing left open when the node cannot be
// opened or is no rumble controller.
int EvdevRumblePort::OpenController(const std::string& path) {
    const int fd = m_calls.Open(path);
    if (fd < 0) return -1;
    const auto capabilities = m_calls.ReadCapabilities(fd);
    if (!capabilities || !IsRumbleGameController(*capabilities)) {
        m_calls.Close(fd);
        return -1;
    }
    return fd;
}

// For an EV_FF event the code is the effect's id and the value is how often to play it; 0 stops
// it.
bool EvdevRumblePort::WriteFfEvent(int fd, int effectId, std::int32_t value) {
    input_event event{};
    event.type = EV_FF;
    event.code = static_cast<std::uint16_t>(effectId);
    event.value = value;
    return m_calls.WriteEvent(fd, event);
}

// Does nothing for a node without a descriptor, which RefreshLocked relies on. The effect is
// stopped and removed first, as both need the descriptor open.
void EvdevRumblePort::Close(Node& node) {
    if (node.fd < 0) return;
    if (node.effectId >= 0) {
        WriteFfEvent(node.fd, node.effectId, 0);
        m_calls.RemoveEffect(node.fd, node.effectId);
    }
    m_calls.Close(node.fd);
    node.fd = -1;
    node.effectId = -1;
}

void EvdevRumblePort::RefreshLocked() {
    std::vector<Node> next;
    for (const std::string& name : OrderEventNodes(m_calls.ListFolder(m_inputDir))) {
        Node node;
        node.path = m_inputDir + "/" + name;
        const auto stat = m_calls.StatCharDevice(node.path);
        if (!stat) continue;
        node.rdev = stat->rdev;
        node.ctimeNs = stat->ctimeNs;
        auto known = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const Node& n) {
            // The change time matters as well as the number: when udev changes a node's
            // permissions its ctime moves, so a node that was refused before is opened again.
            return n.path == node.path && n.rdev == node.rdev && n.ctimeNs == node.ctimeNs;
        });
        if (known != m_nodes.end()) {
            // Taking the descriptor out leaves -1 in the old entry, so the closing loop below does
            // not shut a controller still in use.
            node.fd = std::exchange(known->fd, -1);  // the same device as before
            node.effectId = std::exchange(known->effectId, -1);
        } else {
            node.fd = OpenController(node.path);
        }
        next.push_back(std::move(node));
    }
    // What still holds a descriptor here has vanished or changed.
    for (Node& gone : m_nodes) Close(gone);
    m_nodes = std::move(next);
}
// Slots count open controllers only. With event3 a keyboard and event5 and event9 controllers,
// slot 0 is event5; once event5 is gone and the list refreshed, event9 becomes slot 0. The pointer
// is valid only until the next refresh.
EvdevRumblePort::Node* EvdevRumblePort::ControllerLocked(int slot) {
    if (slot < 0) return nullptr;
    int seen = 0;
    for (Node& node : m_nodes) {
        if (node.fd < 0) continue;
        if (seen++ == slot) return &node;
    }
    return nullptr;
}

bool EvdevRumblePort::IsConnected(int slot) {
    std::lock_guard lock(m_mutex);
    if (slot < 0 || slot >= kRumbleSlotCount) return false;
    RefreshLocked();
    return ControllerLocked(slot) != nullptr;
}

void EvdevRumblePort::SetMotors(int slot, std::uint16_t left, std::uint16_t right) {
    std::lock_guard lock(m_mutex);
    // Negative slots are turned away by ControllerLocked.
    if (slot >= kRumbleSlotCount) return;
    Node* controller = ControllerLocked(slot);
    if (controller == nullptr) return;
    if (left == 0 && right == 0) {
        // Both motors off: stop the effect (a zero rumble would keep it playing).
        if (controller->effectId >= 0) WriteFfEvent(controller->fd, controller->effectId, 0);
        return;
    }
    ff_effect effect{};
    effect.type = FF_RUMBLE;
    effect.id = static_cast<std::int16_t>(controller->effectId);  // -1: a new one
    effect.replay.length = kMotorHoldMs;
    effect.u.rumble.strong_magnitude = left;  // XInput's left motor is the heavy one
    effect.u.rumble.weak_magnitude = right;
    if (!m_calls.UploadEffect(controller->fd, effect)) return;  // errors are ignored
    // Kept so that the next call updates this effect instead of using up another of the device's
    // effect places.
    controller->effectId = effect.id;
    // (Re)started: an update of a playing effect renews its hold time.
    WriteFfEvent(controller->fd, effect.id, 1);
}

std::vector<std::string> EvdevRumblePort::Controllers() {
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    std::vector<std::string> paths;
    for (const Node& node : m_nodes)
        if (node.fd >= 0) paths.push_back(node.path);
    return paths;
}

}  // namespace updater
