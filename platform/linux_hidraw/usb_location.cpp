/*
 * Turns a HID device's sysfs entry into a location such as "usb:1-2.3", and such a location into
 * the directory of the hub port it names. The first step follows the device's link in sysfs;
 * UsbPortDirectory builds its path from text alone, and FindUsbPortDirectory then looks for that
 * path in the file system. IsUsbDeviceName checks the name in both directions, so only digits,
 * dots and one dash get into a location or a port path.
 */
#include "platform/linux_hidraw/usb_location.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace updater {

namespace {

constexpr std::string_view kUsbPrefix = "usb:";

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

bool IsUsbDeviceName(std::string_view name) {
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || !AllDigits(name.substr(0, dash))) return false;
    std::string_view ports = name.substr(dash + 1);
    // For "1-2.3" the rounds test "2" and then "3"; a trailing or doubled dot leaves an empty
    // piece, which AllDigits refuses.
    for (;;) {
        const auto dot = ports.find('.');
        if (!AllDigits(ports.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        ports.remove_prefix(dot + 1);
    }
}

std::string UsbLocationOfHidDevice(const std::string& sysfsRoot, const std::string& hidDeviceName) {
    namespace fs = std::filesystem;
    // The bus's entry is the kernel's link to the device's directory, whose
    // text names the parents: one readlink instead of resolving each one.
    const fs::path entry = fs::path(sysfsRoot) / "bus/hid/devices" / hidDeviceName;
    std::error_code failed;
    fs::path device = fs::read_symlink(entry, failed);
    // An entry that cannot be read as a link is resolved in full instead; success clears `failed`,
    // so the next test sees only this attempt.
    if (failed) device = fs::canonical(entry, failed);
    if (failed) return {};
    const fs::path interface = device.parent_path();
    const std::string usbDevice = interface.parent_path().filename().string();
    // The interface is named after its device: "1-2.3:1.0" under "1-2.3".
    const std::string interfaceName = interface.filename().string();
    // The colon keeps "1-1" from matching an interface such as "1-10:1.0".
    if (!IsUsbDeviceName(usbDevice) || interfaceName.rfind(usbDevice + ":", 0) != 0) return {};
    return std::string(kUsbPrefix) + usbDevice;
}

std::optional<std::string> UsbPortDirectory(const std::string& sysfsRoot, const std::string& location) {
    if (location.rfind(kUsbPrefix, 0) != 0) return std::nullopt;
    const std::string name = location.substr(kUsbPrefix.size());
    if (!IsUsbDeviceName(name)) return std::nullopt;
    const std::string devices = sysfsRoot + "/bus/usb/devices/";
    const auto dot = name.rfind('.');
    // The digits after the last dot are the port, and all before it is the hub: "1-2.3.4" is port
    // 4 of hub "1-2.3".
    if (dot != std::string::npos) {
        const std::string hub = name.substr(0, dot);
        return devices + hub + "/" + hub + ":1.0/" + hub + "-port" + name.substr(dot + 1);
    }
    const auto dash = name.find('-');
    const std::string bus = name.substr(0, dash);
    return devices + "usb" + bus + "/" + bus + "-0:1.0/usb" + bus + "-port" + name.substr(dash + 1);
}

std::optional<std::string> FindUsbPortDirectory(const std::string& sysfsRoot, const std::string& location) {
    namespace fs = std::filesystem;
    const auto directory = UsbPortDirectory(sysfsRoot, location);
    if (!directory) return std::nullopt;
    // UsbPortDirectory has already accepted the prefix, so cutting it off here cannot run past the
    // string's end.
    const fs::path link = fs::path(sysfsRoot) / "bus/usb/devices" / location.substr(kUsbPrefix.size()) / "port";
    for (const fs::path& candidate : {fs::path(*directory), link}) {
        std::error_code failed;
        const fs::path found = fs::canonical(candidate, failed);
        if (!failed && fs::is_directory(found, failed)) return found.string();
    }
    return std::nullopt;
}

}  // namespace updater
