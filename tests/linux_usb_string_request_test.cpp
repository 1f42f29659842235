// The way from a hidraw node to its USB device, on a made-up sysfs tree, and
// the control request that goes there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "platform/linux_usb/usb_string_request.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// Checks how the path of a hidraw node leads to the USB device it belongs to, and what the string
// request sent there looks like. The fixture builds a small sysfs tree in a temporary folder: an
// entry in class/hidraw links to the node's directory, which lies below the HID device, the USB
// interface and the USB device. A lookup succeeds only if the ids in the USB device's files agree
// with those in the HID device's name. The UsbStringRequest tests work without this tree.
class UsbLocateTest : public ::testing::Test {
protected:
    UsbLocateTest() : root(fs::temp_directory_path() / ("sysfs_test_" + std::to_string(getpid()))) {
        fs::remove_all(root);
    }
    ~UsbLocateTest() override { fs::remove_all(root); }

    // Creates the missing parent directories and ends the text with a newline, as sysfs does, so
    // the reader has to cope with the line end.
    static void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }

    // A USB device `usbDir` (under the host controller) with busnum/devnum
    // and ids, one interface, and a HID device `hidName` with hidrawN.
    void AddUsbHid(const std::string& usbDir, int bus, int address, const std::string& vid,
                   const std::string& pid, const std::string& hidName, const std::string& hidraw) {
        // The controller has the same four files as a device, so a lookup that climbs one level
        // too far would find 1d6b:0002 instead of failing.
        fs::path controller = root / "devices/pci0000:00/0000:00:14.0/usb1";
        Write(controller / "busnum", "1");
        Write(controller / "devnum", "1");
        Write(controller / "idVendor", "1d6b");
        Write(controller / "idProduct", "0002");
        fs::path usb = controller / usbDir;
        Write(usb / "busnum", std::to_string(bus));
        Write(usb / "devnum", std::to_string(address));
        Write(usb / "idVendor", vid);
        Write(usb / "idProduct", pid);
        LinkHidraw(usb / (usbDir + ":1.0") / hidName, hidraw);
    }

    void LinkHidraw(const fs::path& hid, const std::string& hidraw) {
        fs::path node = hid / "hidraw" / hidraw;
        fs::create_directories(node);
        // The target is relative to the node's own directory: three steps up from
        // hid/hidraw/hidrawN is the folder that contains hid, and the HID device's name leads back
        // down into it.
        fs::create_directory_symlink("../../../" + hid.filename().string(), node / "device");
        fs::create_directories(root / "class/hidraw");
        fs::create_directory_symlink(node, root / "class/hidraw" / hidraw);
    }

    fs::path root;
};

TEST_F(UsbLocateTest, FollowsTheHidrawNodeUpToItsUsbDevice) {
    AddUsbHid("1-2", 1, 5, "2f24", "0052", "0003:2F24:0052.0004", "hidraw3");
    auto location = LocateUsbDeviceOfHidraw("/dev/hidraw3", root);
    ASSERT_TRUE(location);
    EXPECT_EQ(location->busNumber, 1);
    EXPECT_EQ(location->deviceAddress, 5);
    EXPECT_EQ(location->vendorId, 0x2F24);
    EXPECT_EQ(location->productId, 0x0052);
    EXPECT_EQ(location->sysfsDir.filename(), "1-2");
}

TEST_F(UsbLocateTest, FindsADeviceBehindAHub) {
    AddUsbHid("1-3/1-3.4", 1, 17, "0079", "1836", "0003:0079:1836.000A", "hidraw12");
    auto location = LocateUsbDeviceOfHidraw("/dev/hidraw12", root);
    ASSERT_TRUE(location);
    // devnum is decimal while the id files are hexadecimal: read as hex, 17 would become 23.
    EXPECT_EQ(location->deviceAddress, 17);
    EXPECT_EQ(location->sysfsDir.filename(), "1-3.4");
}

TEST_F(UsbLocateTest, ABluetoothDeviceBehindAUsbAdapterIsNotItsAdapter) {
    fs::path adapter = root / "devices/pci0000:00/usb1/1-7";
    Write(adapter / "busnum", "1");
    Write(adapter / "devnum", "3");
    Write(adapter / "idVendor", "8087");
    Write(adapter / "idProduct", "0026");
    // The adapter's directory lies above this node and has all four files, but the HID name starts
    // with bus 0005, not 0003, and its ids 045E:028E are not the adapter's 8087:0026.
    LinkHidraw(adapter / "1-7:1.0/bluetooth/hci0/hci0:256/0005:045E:028E.0009", "hidraw5");
    EXPECT_FALSE(LocateUsbDeviceOfHidraw("/dev/hidraw5", root));
}

TEST_F(UsbLocateTest, IdsThatDisagreeAreNoMatch) {
    // The USB files say 1234:5678 and the HID name says 2F24:0052, so the directory found can't be
    // trusted to be this node's device.
    AddUsbHid("1-2", 1, 5, "1234", "5678", "0003:2F24:0052.0004", "hidraw3");
    EXPECT_FALSE(LocateUsbDeviceOfHidraw("/dev/hidraw3", root));
}

TEST_F(UsbLocateTest, OtherPathsFindNothing) {
    AddUsbHid("1-2", 1, 5, "2f24", "0052", "0003:2F24:0052.0004", "hidraw3");
    EXPECT_FALSE(LocateUsbDeviceOfHidraw("/dev/hidraw4", root));  // not there
    EXPECT_FALSE(LocateUsbDeviceOfHidraw("/dev/hidraw", root));
    EXPECT_FALSE(LocateUsbDeviceOfHidraw("/dev/sda", root));
    EXPECT_FALSE(LocateUsbDeviceOfHidraw("", root));
    EXPECT_FALSE(LocateUsbDeviceOfHidraw("/dev/hidraw3", root / "missing"));
}

TEST(UsbStringRequest, IsAStandardGetDescriptorForAStringInUsEnglish) {
    auto setup = StringDescriptorSetup(0x33, 7);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->bmRequestType, 0x80);
    EXPECT_EQ(setup->bRequest, 6);
    // The high byte is the descriptor type, 3 for a string, and the low byte is the index 0x33. An
    // index of 0x100 would spill into the type, which is why it is refused below.
    EXPECT_EQ(setup->wValue, 0x0333);
    EXPECT_EQ(setup->wIndex, 0x0409);
    EXPECT_EQ(setup->wLength, 7);
    EXPECT_FALSE(StringDescriptorSetup(0x100, 7));  // a string index is one byte
}

TEST(UsbStringRequest, FailsQuietlyWithoutAUsbDevice) {
    std::uint8_t buffer[16] = {};
    EXPECT_FALSE(UsbStringRequest("/dev/hidraw-none", 1, buffer, 100));
    EXPECT_FALSE(UsbStringRequest("/dev/hidraw999", 1, buffer, 100));
    // The index does not fit in one byte, so this fails whether or not the machine has a hidraw0.
    EXPECT_FALSE(UsbStringRequest("/dev/hidraw0", 0x1FF, buffer, 100));
}

}  // namespace
}  // namespace updater
