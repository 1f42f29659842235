/*
 * Turns a scan's permission refusals into one advice text: the refused paths first, then the steps
 * that install or reload the udev rule.
 */
#include "app/permission_hint.h"

#include <cstdio>

namespace updater {

std::string PermissionHint(const ScanReport& report) {
    std::string paths;
    for (const auto& unopened : report.unopened) {
        if (unopened.error != OpenError::kPermissionDenied) continue;
        // Stays empty for a device without IDs, so its path stands alone; with four hex digits
        // each, the text takes 13 of the 16 bytes, terminator included.
        char ids[16] = "";
        if (unopened.ids)
            std::snprintf(ids, sizeof ids, " (%04x:%04x)", unopened.ids->vendorId, unopened.ids->productId);
        paths += "  " + unopened.path + ids + "\n";
    }
    // Failures of other kinds add no path, so a scan with only those gives an empty text too.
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
