// Finds HID interfaces by their ids from the names the kernel gives the
// devices of the HID bus, "BBBB:VVVV:PPPP.NNNN" under /sys/bus/hid/devices:
// one directory listing for all of them, and one more for each wanted
// device to learn its hidraw node; the device's link tells where it is
// plugged in. No file of a foreign device is read, and nothing is opened;
// only a listing of every interface looks into the foreign devices'
// directories.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "device/hid_bus.h"

namespace updater {

// The names in a directory, without "." and ".."; empty when it cannot be
// listed. A seam, so tests see which directories a scan looks into.
class DirectoryLister {
public:
    virtual ~DirectoryLister() = default;
    virtual std::vector<std::string> List(const std::string& path) = 0;
};

// Lists with opendir/readdir.
DirectoryLister& SystemDirectoryLister();

// The hidraw nodes ("/dev/hidrawN") of the present HID devices whose ids are
// in `only`, with those ids and the USB location, ordered by device name
// then node.
std::vector<HidInterfaceInfo> FindHidrawByIds(const std::string& sysfsRoot, std::span<const HidIds> only,
                                              DirectoryLister& lister = SystemDirectoryLister());

// The hidraw nodes of every present HID device on USB, Bluetooth, I2C or
// SPI (not the virtual ones a program makes), in the same order: each
// device's directory is looked into.
std::vector<HidInterfaceInfo> FindEveryHidraw(const std::string& sysfsRoot,
                                              DirectoryLister& lister = SystemDirectoryLister());

}  // namespace updater
