// Where a hidraw device is plugged in, learnt from sysfs alone: the name the
// kernel gives its USB device ("1-2.3": bus 1, port 2, then port 3 of the
// hub there), and the hub port's own directory, which outlives the device
// behind it while that one re-enumerates (the receiver's restart into its
// bootloader), so a lock held on it covers the switch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace updater {

// "usb:" and the USB device's name of the HID device called `hidDeviceName`
// ("0003:VVVV:PPPP.NNNN") under `sysfsRoot`: its directory's parent is the
// USB interface ("1-2.3:1.0"), whose parent is the USB device. Empty for a
// device on another bus or not found; only links and names are read.
std::string UsbLocationOfHidDevice(const std::string& sysfsRoot, const std::string& hidDeviceName);

// Whether `name` is a USB device's name as the kernel gives it, "B-P" or
// "B-P.P..." (a root hub's is "usbB", and is not one).
bool IsUsbDeviceName(std::string_view name);

// The directory of the hub port that `location` ("usb:1-2.3") sits on:
// <sysfsRoot>/bus/usb/devices/1-2/1-2:1.0/1-2-port3, or for a port of the
// root hub ("usb:1-2") <sysfsRoot>/bus/usb/devices/usb1/1-0:1.0/usb1-port2.
// A hub has one interface, ":1.0". Nothing for another kind of location.
std::optional<std::string> UsbPortDirectory(const std::string& sysfsRoot, const std::string& location);

// The port directory of `location` as it is now, by its canonical path (one
// name for it however it was reached): UsbPortDirectory's, or where that is
// not there (a hub whose interface is named otherwise), the one the USB
// device's own "port" link leads to. Nothing when neither is there.
std::optional<std::string> FindUsbPortDirectory(const std::string& sysfsRoot, const std::string& location);

}  // namespace updater
