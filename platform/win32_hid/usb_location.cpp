/*
 * Turns the location paths the device tree reports for a node into one "usb:" string.
 * UsbLocationOf climbs from a node towards the root and hands each node's paths to
 * UsbLocationFromPaths, which takes the first one that splits cleanly and ends at a USB port.
 * ShortForm then rewrites that path if it has the known shape. An empty string means no port was
 * found at a node, and it is what keeps the climb going.
 */
#include "platform/win32_hid/usb_location.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace updater::win32 {

namespace {

// A location path's parts, "PCIROOT(0)#PCI(1400)#USB(2)": each a name and
// what its parentheses hold.
struct PathPart {
    std::string name;   // upper case
    std::string value;  // as written
};

// One malformed part rejects the whole path. A list that is returned holds at least one part,
// since an empty path already fails as a part without a parenthesis.
std::optional<std::vector<PathPart>> SplitPath(const std::string& path) {
    std::vector<PathPart> parts;
    std::size_t at = 0;
    // The "<=" lets a trailing '#' produce an empty last part, which is then rejected; after a
    // normal last part `at` is size + 1 and the loop ends.
    while (at <= path.size()) {
        std::size_t end = path.find('#', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        const std::size_t open = part.find('(');
        if (open == std::string::npos || open == 0 || part.back() != ')') return std::nullopt;
        // For "USB(2)" `open` is 3 and the size 6, so the name is "USB" and the value is the 6 - 3
        // - 2 = 1 character "2".
        PathPart parsed{part.substr(0, open), part.substr(open + 1, part.size() - open - 2)};
        std::transform(parsed.name.begin(), parsed.name.end(), parsed.name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        parts.push_back(std::move(parsed));
        at = end + 1;
    }
    return parts;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool FourHexDigits(const std::string& text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Needs a non-empty list, which SplitPath guarantees.
bool EndsAtUsbPort(const std::vector<PathPart>& parts) {
    return parts.back().name == "USB" && AllDigits(parts.back().value);
}

// "PCIROOT(0)#PCI(a)#PCI(b)#USBROOT(0)#USB(p)#USB(q)" as "pcia/b-p.q";
// nothing for any other form.
std::optional<std::string> ShortForm(const std::vector<PathPart>& parts) {
    std::size_t at = 0;
    if (parts.size() < 4 || parts[at].name != "PCIROOT" || parts[at].value != "0") return std::nullopt;
    std::string controller;
    // Each bridge on the way adds a step: PCI(1C00) and PCI(0000) become "pci1c00/0000".
    for (++at; at < parts.size() && parts[at].name == "PCI"; ++at) {
        if (!FourHexDigits(parts[at].value)) return std::nullopt;
        controller += (controller.empty() ? "pci" : "/") + Lower(parts[at].value);
    }
    if (controller.empty() || at >= parts.size() || parts[at].name != "USBROOT" || parts[at].value != "0")
        return std::nullopt;
    std::string ports;
    for (++at; at < parts.size(); ++at) {
        // A hub has at most 255 ports.
        if (parts[at].name != "USB" || !AllDigits(parts[at].value) || parts[at].value.size() > 3)
            return std::nullopt;
        // Three digits at most reach std::stoul, so it cannot overflow; going through a number
        // also drops leading zeros, "02" becoming "2".
        ports += (ports.empty() ? "" : ".") + std::to_string(std::stoul(parts[at].value));
    }
    if (ports.empty()) return std::nullopt;
    return controller + "-" + ports;
}

}  // namespace

std::string UsbLocationFromPaths(std::span<const std::string> locationPaths) {
    for (const auto& path : locationPaths) {
        auto parts = SplitPath(path);
        if (!parts || !EndsAtUsbPort(*parts)) continue;
        return "usb:" + ShortForm(*parts).value_or(path);
    }
    return {};
}

std::string UsbLocationOf(HidCalls& calls, const std::string& instanceId) {
    // HID collection, then the USB interface of a composite device, then the
    // USB device: a few steps; the bound only guards against a looping tree.
    constexpr int kMostSteps = 8;
    std::optional<std::string> node = instanceId;
    // Starts with the node itself and looks at eight nodes at most; a missing or empty parent id
    // ends the climb early.
    for (int step = 0; node && !node->empty() && step < kMostSteps; ++step) {
        const auto location = UsbLocationFromPaths(calls.LocationPaths(*node));
        if (!location.empty()) return location;
        node = calls.ParentInstance(*node);
    }
    return {};
}

}  // namespace updater::win32
