// Where a HID interface's USB device is plugged in, from the device tree:
// the same after a replug into the same port and after the device restarts
// with other ids (its bootloader), when its interface's path and instance id
// change.
#pragma once

#include <span>
#include <string>

#include "platform/win32_hid/hid_calls.h"

namespace updater::win32 {

// The location ("usb:...") of a USB device whose node has `locationPaths`,
// or empty when none of them ends at a USB port. Under PCI root 0 and a
// controller's root hub 0, the controller's PCI path and the port chain, in
// the way Linux writes ports: "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"
// is "usb:pci1400-2.3", behind a bridge "usb:pci1c00/0000-4". Any other such
// path is kept whole after "usb:".
std::string UsbLocationFromPaths(std::span<const std::string> locationPaths);

// The location of the USB device the device node `instanceId` belongs to:
// the node's nearest ancestor (itself included) that sits on a USB port.
// Empty when there is none (a Bluetooth or virtual device) or the tree
// cannot be read.
std::string UsbLocationOf(HidCalls& calls, const std::string& instanceId);

}  // namespace updater::win32
