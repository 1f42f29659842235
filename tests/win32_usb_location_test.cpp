// Where the Win32 HID adapter says a device is plugged in: from the
// location paths of the interface's USB device, found up the device tree,
// the same across a replug and across the receiver's restart into its
// bootloader, whose ids, instance ids and interface path all change.
#include <gtest/gtest.h>

#include "platform/win32_hid/usb_location.h"
#include "platform/win32_hid/win32_hid_bus.h"
#include "tests/support/fake_win32_hid_calls.h"

namespace updater::win32 {
namespace {

TEST(Win32UsbLocationTest, TheUsbDevicesLocationPathNamesItsPort) {
    const std::string acpi = "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)";
    const struct {
        std::vector<std::string> paths;
        std::string location;
    } cases[] = {
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", acpi}, "usb:pci1400-2"},
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"}, "usb:pci1400-2.3"},
        {{"PCIROOT(0)#PCI(1C00)#PCI(0000)#USBROOT(0)#USB(4)#USB(1)#USB(12)"}, "usb:pci1c00/0000-4.1.12"},
        {{"pciroot(0)#pci(1a07)#usbroot(0)#usb(007)"}, "usb:pci1a07-7"},
        // Another root or root hub: kept whole, still one name per port.
        {{"PCIROOT(1)#PCI(0300)#USBROOT(0)#USB(1)"}, "usb:PCIROOT(1)#PCI(0300)#USBROOT(0)#USB(1)"},
        {{"PCIROOT(0)#PCI(1400)#USBROOT(1)#USB(1)"}, "usb:PCIROOT(0)#PCI(1400)#USBROOT(1)#USB(1)"},
        {{"PCIROOT(0)#PCI(14)#USBROOT(0)#USB(1)"}, "usb:PCIROOT(0)#PCI(14)#USBROOT(0)#USB(1)"},
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1000)"}, "usb:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1000)"},
        // The first path that ends at a port counts.
        {{acpi, "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(5)"}, "usb:pci1400-5"},
        // Not a USB device: a composite device's interface, a root hub,
        // ACPI alone, nothing, and what is no location path.
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)"}, ""},
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)"}, ""},
        {{acpi}, ""},
        {{}, ""},
        {{""}, ""},
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB()"}, ""},
        {{"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(x)"}, ""},
        {{"PCIROOT(0)##USB(2)"}, ""},
        {{"USB(2"}, ""},
        {{"(2)#USB(2)"}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UsbLocationFromPaths(c.paths), c.location) << (c.paths.empty() ? "(none)" : c.paths.front());
    }
}

// One interface of a device whose nodes are `nodes`, enumerated by a bus
// over the fake: the location the bus gives it.
std::string LocationThroughTheBus(const FakeHidCalls::Interface& interface,
                                  const std::map<std::string, FakeHidCalls::Node>& nodes, int* treeCalls = nullptr) {
    auto calls = std::make_shared<FakeHidCalls>();
    calls->interfaces = {interface};
    calls->nodes = nodes;
    auto bus = MakeWin32HidBus(calls, std::make_shared<NamedLocks>());
    bus->BeginScan({});
    auto info = bus->InterfaceAt(0);
    if (treeCalls) *treeCalls = calls->treeCalls;
    return info ? info->location : "(no interface)";
}

using Nodes = std::map<std::string, FakeHidCalls::Node>;

const std::string kHub = "USB\\ROOT_HUB30\\4&2f5b1c0&0&0";
const std::string kPort3 = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";
const std::string kPort4 = "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)";

// The receiver running its firmware, a composite device on port 3: its HID
// collection under the interface node under the USB device.
const FakeHidCalls::Interface kReceiverApp{"\\\\?\\hid#vid_2f24&pid_0052&mi_00#7&11&0&0000#{4d1e55b2}", 0, {},
                                           "HID\\VID_2F24&PID_0052&MI_00\\7&11&0&0000"};
const Nodes kReceiverAppNodes = {
    {"HID\\VID_2F24&PID_0052&MI_00\\7&11&0&0000", {"USB\\VID_2F24&PID_0052&MI_00\\6&22&0&0000", {}}},
    {"USB\\VID_2F24&PID_0052&MI_00\\6&22&0&0000", {"USB\\VID_2F24&PID_0052\\5&33&0&3", {kPort3 + "#USBMI(0)"}}},
    {"USB\\VID_2F24&PID_0052\\5&33&0&3", {kHub, {kPort3, "ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS03)"}}},
    {kHub, {"PCI\\VEN_8086&DEV_A36D\\3&11583659&0&A0", {"PCIROOT(0)#PCI(1400)#USBROOT(0)"}}},
};

TEST(Win32UsbLocationTest, AnInterfaceIsWhereItsUsbDeviceIsPluggedIn) {
    struct Case {
        const char* what;
        FakeHidCalls::Interface interface;
        Nodes nodes;
        std::string location;
    };
    const Case cases[] = {
        {"the receiver running its firmware", kReceiverApp, kReceiverAppNodes, "usb:pci1400-3"},
        {"its bootloader after the restart: other ids, one interface, the same port",
         {"\\\\?\\hid#vid_0079&pid_1836#7&44&0&0000#{4d1e55b2}", 0, {}, "HID\\VID_0079&PID_1836\\7&44&0&0000"},
         {{"HID\\VID_0079&PID_1836\\7&44&0&0000", {"USB\\VID_0079&PID_1836\\5&33&0&3", {}}},
          {"USB\\VID_0079&PID_1836\\5&33&0&3", {kHub, {kPort3}}}},
         "usb:pci1400-3"},
        {"the receiver replugged into port 3: new instance ids and path",
         {"\\\\?\\hid#vid_2f24&pid_0052&mi_00#7&55&0&0000#{4d1e55b2}", 0, {},
          "HID\\VID_2F24&PID_0052&MI_00\\7&55&0&0000"},
         {{"HID\\VID_2F24&PID_0052&MI_00\\7&55&0&0000", {"USB\\VID_2F24&PID_0052&MI_00\\6&66&0&0000", {}}},
          {"USB\\VID_2F24&PID_0052&MI_00\\6&66&0&0000", {"USB\\VID_2F24&PID_0052\\5&77&0&3", {kPort3 + "#USBMI(0)"}}},
          {"USB\\VID_2F24&PID_0052\\5&77&0&3", {kHub, {kPort3}}}},
         "usb:pci1400-3"},
        {"the same receiver in port 4",
         kReceiverApp,
         {{"HID\\VID_2F24&PID_0052&MI_00\\7&11&0&0000", {"USB\\VID_2F24&PID_0052&MI_00\\6&22&0&0000", {}}},
          {"USB\\VID_2F24&PID_0052&MI_00\\6&22&0&0000", {"USB\\VID_2F24&PID_0052\\5&33&0&4", {kPort4 + "#USBMI(0)"}}},
          {"USB\\VID_2F24&PID_0052\\5&33&0&4", {kHub, {kPort4}}}},
         "usb:pci1400-4"},
        {"a Bluetooth pad: no USB port above it",
         {"\\\\?\\hid#{00001124}_vid&0002045e_pid&02e0#9&1", 0, {}, "HID\\{00001124}_VID&0002045E_PID&02E0\\9&1"},
         {{"HID\\{00001124}_VID&0002045E_PID&02E0\\9&1", {"BTHENUM\\{00001124}\\8&2", {}}},
          {"BTHENUM\\{00001124}\\8&2", {"BTH\\MS_BTHBRB\\7&3", {}}},
          {"BTH\\MS_BTHBRB\\7&3", {std::nullopt, {}}}},
         ""},
        {"a node the system did not name", {kReceiverApp.path, 0, {}, ""}, kReceiverAppNodes, ""},
        {"a tree whose parent cannot be read",
         kReceiverApp,
         {{"HID\\VID_2F24&PID_0052&MI_00\\7&11&0&0000", {std::nullopt, {}}}},
         ""},
    };
    for (const Case& c : cases) EXPECT_EQ(LocationThroughTheBus(c.interface, c.nodes), c.location) << c.what;
}

TEST(Win32UsbLocationTest, ALoopingTreeEndsTheWalk) {
    int treeCalls = 0;
    const Nodes loop = {{"HID\\A\\1", {"USB\\B\\2", {}}}, {"USB\\B\\2", {"HID\\A\\1", {}}}};
    EXPECT_EQ(LocationThroughTheBus({"\\\\?\\hid#a", 0, {}, "HID\\A\\1"}, loop, &treeCalls), "");
    EXPECT_LE(treeCalls, 20);
}

// The tree is read only for what the scan keeps: not for foreign ids it
// leaves out.
TEST(Win32UsbLocationTest, OnlyTheInterfacesAScanKeepsAreLocated) {
    auto calls = std::make_shared<FakeHidCalls>();
    calls->interfaces = {{"\\\\?\\hid#vid_045e&pid_00db#kbd", 0, {}, "HID\\VID_045E&PID_00DB\\1"}, kReceiverApp};
    calls->nodes = kReceiverAppNodes;
    auto bus = MakeWin32HidBus(calls, std::make_shared<NamedLocks>());
    const HidIds only[] = {{0x2F24, 0x0052}};
    bus->BeginScan(only);
    ASSERT_TRUE(bus->InterfaceAt(0));
    EXPECT_EQ(bus->InterfaceAt(0)->location, "usb:pci1400-3");
    EXPECT_FALSE(bus->InterfaceAt(1));
    EXPECT_EQ(calls->treeCalls, 5) << "three nodes' paths and two parents, the receiver's alone";
}

}  // namespace
}  // namespace updater::win32
