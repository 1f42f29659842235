// The indexed string request on Linux. hidraw cannot send a string request
// of a chosen length, so it goes as a control transfer (GET_DESCRIPTOR,
// string, language 0x0409, wLength = the buffer's size) through libusb-1.0
// to the USB device behind the hidraw interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace updater {

// The USB device behind a hidraw interface, as sysfs describes it.
struct UsbDeviceLocation {
    std::filesystem::path sysfsDir;  // the USB device's folder (holds busnum, devnum)
    std::uint8_t busNumber = 0;
    std::uint8_t deviceAddress = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// Follows /sys/class/hidraw/hidrawN/device (N from `hidrawDevicePath`, e.g.
// /dev/hidraw3, or a link to it) up to the USB device. Nothing when the
// interface is not on USB (Bluetooth, I2C, uhid) or sysfs does not tell.
// `sysRoot` is "/sys" except in tests.
std::optional<UsbDeviceLocation> LocateUsbDeviceOfHidraw(const std::string& hidrawDevicePath,
                                                         const std::filesystem::path& sysRoot = "/sys");

// GET_DESCRIPTOR(string `index`, language 0x0409) with wLength = buffer.size()
// into `buffer`, bounded by `timeoutMs`. False on any error (no USB device,
// no permission on its /dev/bus/usb node, a stall, a timeout).
bool UsbStringRequest(const std::string& hidrawDevicePath, std::uint32_t index,
                      std::span<std::uint8_t> buffer, unsigned timeoutMs);

// The setup packet UsbStringRequest sends.
struct UsbSetup {
    std::uint8_t bmRequestType;
    std::uint8_t bRequest;
    std::uint16_t wValue;
    std::uint16_t wIndex;
    std::uint16_t wLength;
};
std::optional<UsbSetup> StringDescriptorSetup(std::uint32_t index, std::size_t length);

}  // namespace updater
