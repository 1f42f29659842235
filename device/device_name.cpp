#include "device/device_name.h"

namespace updater {

namespace {
constexpr std::string_view kLocationPrefix = "usb:";
}

std::string DeviceName(std::string_view path, std::string_view location) {
    return std::string(location.empty() ? path : location);
}

std::string DeviceName(const HidInterfaceInfo& info) { return DeviceName(info.path, info.location); }

bool IsLocationName(std::string_view name) { return name.starts_with(kLocationPrefix); }

bool NamesDevice(std::string_view name, const HidInterfaceInfo& info) {
    if (name.empty()) return false;
    if (IsLocationName(name)) return !info.location.empty() && info.location == name;
    return info.path == name;
}

}  // namespace updater
