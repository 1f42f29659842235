#include "app/permission_hint.h"

#include <cstdio>

namespace updater {

std::string PermissionHint(const ScanReport& report) {
    std::string paths;
    for (const auto& unopened : report.unopened) {
        if (unopened.error != OpenError::kPermissionDenied) continue;
        char ids[16] = "";
        if (unopened.ids)
            std::snprintf(ids, sizeof ids, " (%04x:%04x)", unopened.ids->vendorId, unopened.ids->productId);
        paths += "  " + unopened.path + ids + "\n";
    }
    if (paths.empty()) return {};
    return "You are not allowed to open these HID devices of this product:\n" + paths +
           "Install the udev rule that lets the logged-in user open them, then unplug and replug the device:\n"
           "  sudo cp packaging/linux/70-controller-updater.rules /etc/udev/rules.d/\n"
           "  sudo udevadm control --reload-rules && sudo udevadm trigger\n"
           "(`sudo cmake --install build` installs the rule too.)\n";
}

}  // namespace updater
