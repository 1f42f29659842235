// On Linux, access to a hidraw node is granted by a udev rule; ours ships
// with the package and with the source.
#include "device/permission_advice.h"

#include <string>

#include "common/hex_text.h"

namespace updater {

// Builds one message from the refused devices: an indented line for each, then fixed instructions.
// The ids follow the path in parentheses only where they are known, so a device without them is
// listed by its path alone.
std::string SystemPermissionAdvice(const std::vector<ScanReport::Unopened>& notAllowed) {
    std::string paths;
    for (const auto& unopened : notAllowed) {
        const std::string ids =
            unopened.ids ? " (" + UsbIdsText(unopened.ids->vendorId, unopened.ids->productId) + ")" : "";
        paths += "  " + unopened.path + ids + "\n";
    }
    // Each entry adds at least its indent and newline, so this is empty only when no device was
    // refused; the result is then an empty string, without the instructions.
    if (paths.empty()) return {};
    return "You are not allowed to open these HID devices of this product:\n" + paths +
           "The udev rule 70-controller-updater.rules gives the user at the computer's screen access to them.\n"
           "Installed from the package: the rule is /lib/udev/rules.d/70-controller-updater.rules;\n"
           "unplug and replug the device (if that is not enough, first run\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger).\n"
           "Built from source: install the rule, reload the rules, then unplug and replug the device:\n"
           "  sudo cmake --install build    (puts it in /usr/local/lib/udev/rules.d/), or\n"
           "  sudo cp packaging/linux/70-controller-updater.rules /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger\n";
}

}  // namespace updater
