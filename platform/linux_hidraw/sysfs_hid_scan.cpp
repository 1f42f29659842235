/*
 * Lists hidraw nodes by walking the HID bus directory in sysfs. Both public scans run the same
 * walk and differ only in the predicate that decides from a parsed device name whether to look
 * further. Directory listings go through the DirectoryLister passed in, and names are sorted
 * because readdir promises no order.
 */
#include "platform/linux_hidraw/sysfs_hid_scan.h"

#include <dirent.h>

#include <algorithm>

#include "common/hid_bus_name.h"
#include "platform/linux_hidraw/usb_location.h"

namespace updater {

namespace {

class ReaddirLister final : public DirectoryLister {
public:
    std::vector<std::string> List(const std::string& path) override {
        std::vector<std::string> names;
        DIR* dir = opendir(path.c_str());
        // A directory that cannot be opened counts as empty, so a device without a hidraw
        // directory simply yields no nodes.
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

namespace {

// The nodes of the devices whose names `wanted` admits.
template <typename Wanted>
std::vector<HidInterfaceInfo> FindHidraw(const std::string& sysfsRoot, DirectoryLister& lister, Wanted wanted) {
    const std::string devices = sysfsRoot + "/bus/hid/devices";
    std::vector<std::string> names = lister.List(devices);
    std::sort(names.begin(), names.end());
    std::vector<HidInterfaceInfo> found;
    for (const std::string& name : names) {
        const auto parsed = ParseHidBusName(name);
        // The predicate must run before the listing below, which is what keeps the scan out of the
        // directories of unwanted devices.
        if (!parsed || !wanted(*parsed)) continue;
        const HidIds ids{parsed->vendorId, parsed->productId};
        // Only a device bound to a driver that exposes it has a node; one
        // that has none yet is announced again when its node appears.
        std::vector<std::string> nodes = lister.List(devices + "/" + name + "/hidraw");
        // The order is by text, not by number: "hidraw10" comes before "hidraw2".
        std::sort(nodes.begin(), nodes.end());
        // The location is looked up once per device and shared by its nodes; it stays empty for
        // other buses and is skipped when there is no node to report.
        const std::string location =
            parsed->busType == kHidBusTypeUsb && !nodes.empty() ? UsbLocationOfHidDevice(sysfsRoot, name) : "";
        for (const std::string& node : nodes)
            if (node.rfind("hidraw", 0) == 0) found.push_back({"/dev/" + node, ids, location});
    }
    return found;
}

// linux/input.h's bus types of real devices.
constexpr std::uint16_t kBusBluetooth = 0x05;
constexpr std::uint16_t kBusI2c = 0x18;
constexpr std::uint16_t kBusSpi = 0x1C;

}  // namespace

std::vector<HidInterfaceInfo> FindHidrawByIds(const std::string& sysfsRoot, std::span<const HidIds> only,
                                              DirectoryLister& lister) {
    // Only the ids are compared, whatever the bus type; an empty `only` matches nothing, so a
    // caller wanting every device needs FindEveryHidraw.
    return FindHidraw(sysfsRoot, lister, [&](const HidBusName& name) {
        const HidIds ids{name.vendorId, name.productId};
        return std::find(only.begin(), only.end(), ids) != only.end();
    });
}

std::vector<HidInterfaceInfo> FindEveryHidraw(const std::string& sysfsRoot, DirectoryLister& lister) {
    return FindHidraw(sysfsRoot, lister, [](const HidBusName& name) {
        return name.busType == kHidBusTypeUsb || name.busType == kBusBluetooth || name.busType == kBusI2c ||
               name.busType == kBusSpi;
    });
}

}  // namespace updater
