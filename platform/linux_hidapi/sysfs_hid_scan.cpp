#include "platform/linux_hidapi/sysfs_hid_scan.h"

#include <dirent.h>

#include <algorithm>
#include <charconv>

#include "common/parse_number.h"

namespace updater {

namespace {

class ReaddirLister final : public DirectoryLister {
public:
    std::vector<std::string> List(const std::string& path) override {
        std::vector<std::string> names;
        DIR* dir = opendir(path.c_str());
        if (!dir) return names;
        while (const dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        closedir(dir);
        return names;
    }
};

}  // namespace

DirectoryLister& SystemDirectoryLister() {
    static ReaddirLister lister;
    return lister;
}

std::optional<HidIds> IdsFromHidBusName(const std::string& name) {
    // "BBBB:VVVV:PPPP.NNNN": bus type, vendor, product, instance; all hex.
    if (name.size() < 19 || name[4] != ':' || name[9] != ':' || name[14] != '.') return std::nullopt;
    auto bus = Hex4At(name, 0), vendor = Hex4At(name, 5), product = Hex4At(name, 10);
    if (!bus || !vendor || !product) return std::nullopt;
    std::uint32_t instance = 0;
    auto [end, error] = std::from_chars(name.data() + 15, name.data() + name.size(), instance, 16);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return HidIds{*vendor, *product};
}

std::vector<HidInterfaceInfo> FindHidrawByIds(const std::string& sysfsRoot, std::span<const HidIds> only,
                                              DirectoryLister& lister) {
    const std::string devices = sysfsRoot + "/bus/hid/devices";
    std::vector<std::string> names = lister.List(devices);
    std::sort(names.begin(), names.end());
    std::vector<HidInterfaceInfo> found;
    for (const std::string& name : names) {
        auto ids = IdsFromHidBusName(name);
        if (!ids || std::find(only.begin(), only.end(), *ids) == only.end()) continue;
        // Only a device bound to a driver that exposes it has a node; one
        // that has none yet is announced again when its node appears.
        std::vector<std::string> nodes = lister.List(devices + "/" + name + "/hidraw");
        std::sort(nodes.begin(), nodes.end());
        for (const std::string& node : nodes)
            if (node.rfind("hidraw", 0) == 0) found.push_back({"/dev/" + node, *ids});
    }
    return found;
}

}  // namespace updater
