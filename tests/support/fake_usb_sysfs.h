// A made-up sysfs tree with USB devices, laid out as the kernel lays it: a
// HID device's directory under its USB interface under its USB device,
// linked from /bus/hid/devices; a hub's port directories under the hub's
// interface, the hubs linked from /bus/usb/devices. Its hidraw nodes are
// plain files beside it, so they can be opened and locked for real.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/hid_bus.h"

namespace updater {

class FakeUsbSysfs {
public:
    FakeUsbSysfs() {
        static std::atomic<int> made{0};
        root = std::filesystem::temp_directory_path() /
               ("usb_sysfs_" + std::to_string(getpid()) + "_" + std::to_string(made++));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(Sys() / "bus/hid/devices");
        std::filesystem::create_directories(Sys() / "bus/usb/devices");
        std::filesystem::create_directories(Dev());
    }
    ~FakeUsbSysfs() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    FakeUsbSysfs(const FakeUsbSysfs&) = delete;
    FakeUsbSysfs& operator=(const FakeUsbSysfs&) = delete;

    std::filesystem::path Sys() const { return root / "sys"; }
    std::filesystem::path Dev() const { return root / "dev"; }

    // The directory of the USB device named `usbDevice` ("1-2.3"), or of a
    // root hub ("usb1").
    std::filesystem::path UsbDevice(const std::string& usbDevice) const {
        const std::string bus = usbDevice.rfind("usb", 0) == 0 ? usbDevice.substr(3)
                                                               : usbDevice.substr(0, usbDevice.find('-'));
        std::filesystem::path path = Sys() / "devices/pci0000:00/0000:00:14.0" / ("usb" + bus);
        if (usbDevice.rfind("usb", 0) == 0) return path;
        // Each hub on the way: "1-2.3" sits under "1-2".
        std::string prefix = usbDevice.substr(0, usbDevice.find('-') + 1);
        std::string ports = usbDevice.substr(usbDevice.find('-') + 1);
        std::string name;
        for (std::size_t start = 0;;) {
            const std::size_t dot = ports.find('.', start);
            name = prefix + ports.substr(0, dot);
            path /= name;
            if (dot == std::string::npos) return path;
            start = dot + 1;
        }
    }

    // The hub port that `usbDevice` is plugged into, and the hub linked from
    // /bus/usb/devices; returns the port's directory.
    std::filesystem::path AddPort(const std::string& usbDevice) {
        const auto dot = usbDevice.rfind('.');
        const auto dash = usbDevice.find('-');
        const std::string bus = usbDevice.substr(0, dash);
        const std::string hub = dot == std::string::npos ? "usb" + bus : usbDevice.substr(0, dot);
        const std::string interface = dot == std::string::npos ? bus + "-0:1.0" : hub + ":1.0";
        const std::string port = usbDevice.substr((dot == std::string::npos ? dash : dot) + 1);
        const std::filesystem::path directory = UsbDevice(hub) / interface / (hub + "-port" + port);
        std::filesystem::create_directories(directory);
        const auto link = Sys() / "bus/usb/devices" / hub;
        if (!std::filesystem::is_symlink(link)) std::filesystem::create_directory_symlink(UsbDevice(hub), link);
        return directory;
    }

    // A HID device `hidName` ("0003:VVVV:PPPP.NNNN") on interface 0 of the
    // USB device `usbDevice`, with one hidraw node; its hub's port too.
    // Returns the node's info as the scan should find it, with the path of
    // its stand-in file.
    HidInterfaceInfo AddHid(const std::string& usbDevice, const std::string& hidName, const std::string& node) {
        AddPort(usbDevice);
        AddHidUnder(UsbDevice(usbDevice) / (usbDevice + ":1.0"), hidName, node);
        return {NodeFile(node), std::nullopt, "usb:" + usbDevice};
    }

    // A HID device under any directory (a Bluetooth host, uhid's).
    void AddHidUnder(const std::filesystem::path& parent, const std::string& hidName, const std::string& node) {
        const auto device = parent / hidName;
        std::filesystem::create_directories(device / "hidraw" / node);
        // Relative, as the kernel's links are.
        const auto bus = Sys() / "bus/hid/devices";
        std::filesystem::create_directory_symlink(std::filesystem::relative(device, bus), bus / hidName);
        std::ofstream(NodeFile(node)).flush();
    }

    // The device gone from the HID bus (its node stays, as a stand-in file).
    void RemoveHid(const std::string& hidName) {
        const auto link = Sys() / "bus/hid/devices" / hidName;
        std::filesystem::remove_all(std::filesystem::canonical(link));
        std::filesystem::remove(link);
    }

    std::string NodeFile(const std::string& node) const { return (Dev() / node).string(); }

    std::filesystem::path root;
};

}  // namespace updater
