#include "platform/linux_usb/usb_string_request.h"

#include <libusb.h>

#include <fstream>
#include <limits>
#include <memory>
#include <system_error>

#include "common/hid_bus_name.h"

namespace updater {

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kRequestTypeDeviceToHost = 0x80;  // standard, device
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint16_t kStringDescriptor = 0x0300;
constexpr std::uint16_t kLanguageUsEnglish = 0x0409;

// One number from a sysfs attribute file, in `base`.
std::optional<unsigned long> ReadNumber(const fs::path& file, int base) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return std::nullopt;
    try {
        std::size_t used = 0;
        unsigned long value = std::stoul(text, &used, base);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct ContextDeleter {
    void operator()(libusb_context* context) const { libusb_exit(context); }
};

// One libusb context for the process, made on first use: the request is
// sent five times in a row, 10 ms apart, and libusb_init is slow.
libusb_context* SharedContext() {
    static std::unique_ptr<libusb_context, ContextDeleter> context = [] {
        libusb_context* made = nullptr;
        if (libusb_init(&made) != LIBUSB_SUCCESS) made = nullptr;
        return std::unique_ptr<libusb_context, ContextDeleter>(made);
    }();
    return context.get();
}

struct DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
struct HandleDeleter {
    void operator()(libusb_device_handle* handle) const { libusb_close(handle); }
};

}  // namespace

std::optional<UsbDeviceLocation> LocateUsbDeviceOfHidraw(const std::string& hidrawDevicePath,
                                                         const fs::path& sysRoot) {
    std::error_code error;
    fs::path node = fs::weakly_canonical(hidrawDevicePath, error);  // a udev link names its node
    if (error) node = hidrawDevicePath;
    const std::string name = node.filename().string();
    if (name.rfind("hidraw", 0) != 0 || name.size() == 6) return std::nullopt;

    // .../<usb device>/<interface>/BBBB:VVVV:PPPP.NNNN (the HID device)
    fs::path hid = fs::canonical(sysRoot / "class" / "hidraw" / name / "device", error);
    if (error) return std::nullopt;
    auto hidName = ParseHidBusName(hid.filename().string());
    if (!hidName || hidName->busType != kHidBusTypeUsb) return std::nullopt;  // not on USB

    // The nearest folder above with busnum and devnum is the USB device.
    const fs::path root = fs::canonical(sysRoot, error);
    if (error) return std::nullopt;
    for (fs::path dir = hid.parent_path(); dir != root && dir.has_relative_path() && dir != dir.parent_path();
         dir = dir.parent_path()) {
        if (!fs::exists(dir / "busnum", error) || !fs::exists(dir / "devnum", error)) continue;
        auto bus = ReadNumber(dir / "busnum", 10);
        auto address = ReadNumber(dir / "devnum", 10);
        auto vendor = ReadNumber(dir / "idVendor", 16);
        auto product = ReadNumber(dir / "idProduct", 16);
        if (!bus || !address || *bus > 255 || *address > 255) return std::nullopt;
        UsbDeviceLocation location;
        location.sysfsDir = dir;
        location.busNumber = static_cast<std::uint8_t>(*bus);
        location.deviceAddress = static_cast<std::uint8_t>(*address);
        location.vendorId = static_cast<std::uint16_t>(vendor.value_or(0));
        location.productId = static_cast<std::uint16_t>(product.value_or(0));
        // The HID device must be this USB device's, not one behind it (a
        // Bluetooth adapter carries its remote devices on bus type 0005).
        if (location.vendorId != hidName->vendorId || location.productId != hidName->productId)
            return std::nullopt;
        return location;
    }
    return std::nullopt;
}

std::optional<UsbSetup> StringDescriptorSetup(std::uint32_t index, std::size_t length) {
    if (index > 0xFF || length > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
    return UsbSetup{kRequestTypeDeviceToHost, kGetDescriptor,
                    static_cast<std::uint16_t>(kStringDescriptor | index), kLanguageUsEnglish,
                    static_cast<std::uint16_t>(length)};
}

bool UsbStringRequest(const std::string& hidrawDevicePath, std::uint32_t index,
                      std::span<std::uint8_t> buffer, unsigned timeoutMs) {
    auto setup = StringDescriptorSetup(index, buffer.size());
    if (!setup) return false;
    if (timeoutMs == 0) timeoutMs = 1;  // libusb takes 0 as "no limit"
    auto location = LocateUsbDeviceOfHidraw(hidrawDevicePath);
    if (!location) return false;
    libusb_context* context = SharedContext();
    if (context == nullptr) return false;

    libusb_device** raw = nullptr;
    ssize_t count = libusb_get_device_list(context, &raw);
    if (count < 0) return false;
    std::unique_ptr<libusb_device*, DeviceListDeleter> list(raw);
    libusb_device* device = nullptr;
    for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_bus_number(list.get()[i]) == location->busNumber &&
            libusb_get_device_address(list.get()[i]) == location->deviceAddress) {
            device = list.get()[i];
            break;
        }
    }
    if (device == nullptr) return false;
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS ||
        descriptor.idVendor != location->vendorId || descriptor.idProduct != location->productId)
        return false;  // the address was given to another device meanwhile

    libusb_device_handle* rawHandle = nullptr;
    if (libusb_open(device, &rawHandle) != LIBUSB_SUCCESS) return false;
    std::unique_ptr<libusb_device_handle, HandleDeleter> handle(rawHandle);
    // A standard request to the device: no interface is claimed, so the
    // kernel's HID driver keeps the interface.
    int transferred = libusb_control_transfer(handle.get(), setup->bmRequestType, setup->bRequest,
                                              setup->wValue, setup->wIndex, buffer.data(),
                                              setup->wLength, timeoutMs);
    return transferred >= 0;
}

}  // namespace updater
