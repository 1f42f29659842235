/*
 * Finds the hidraw nodes of wanted devices from directory names alone. FindHidrawByIds lists the
 * HID bus folder, parses the ids out of each name, and lists the hidraw subfolder only of devices
 * that match. Both listings go through the DirectoryLister passed in, by default the shared
 * readdir one.
 */
#include "platform/linux_hidapi/sysfs_hid_scan.h"

#include <dirent.h>

#include <algorithm>

#include "common/hid_bus_name.h"

namespace updater {

namespace {

class ReaddirLister final : public DirectoryLister {
public:
    std::vector<std::string> List(const std::string& path) override {
        std::vector<std::string> names;
        DIR* dir = opendir(path.c_str());
        // A device can vanish between the two listings; its folder then reads as empty and the
        // scan goes on.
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

std::vector<HidInterfaceInfo> FindHidrawByIds(const std::string& sysfsRoot, std::span<const HidIds> only,
                                              DirectoryLister& lister) {
    const std::string devices = sysfsRoot + "/bus/hid/devices";
    std::vector<std::string> names = lister.List(devices);
    // readdir promises no order, so sorting is what makes the result repeatable.
    std::sort(names.begin(), names.end());
    std::vector<HidInterfaceInfo> found;
    for (const std::string& name : names) {
        const auto parsed = ParseHidBusName(name);
        if (!parsed) continue;
        const HidIds ids{parsed->vendorId, parsed->productId};
        // With an empty `only`, every device is skipped here and nothing is found.
        if (std::find(only.begin(), only.end(), ids) == only.end()) continue;
        // Only a device bound to a driver that exposes it has a node; one
        // that has none yet is announced again when its node appears.
        std::vector<std::string> nodes = lister.List(devices + "/" + name + "/hidraw");
        // Text order, so "hidraw10" comes before "hidraw2".
        std::sort(nodes.begin(), nodes.end());
        for (const std::string& node : nodes)
            if (node.rfind("hidraw", 0) == 0) found.push_back({"/dev/" + node, ids});
    }
    return found;
}

}  // namespace updater
