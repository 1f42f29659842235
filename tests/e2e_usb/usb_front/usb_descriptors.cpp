/*
 * Builds the descriptors a host reads while it enumerates the device. Each builder returns a fresh
 * vector with the whole descriptor and keeps no state; cutting it to the length the host asked for
 * is left to the caller. ConfigurationDescriptor joins the interface, HID and endpoint parts into
 * one block and fills in the total length last. HidDescriptor takes the report descriptor's length
 * from ReportDescriptor, so both lengths follow the data.
 */
#include "tests/e2e_usb/usb_front/usb_descriptors.h"

#include "tests/e2e_usb/usb_front/usb_standard.h"

namespace updater::e2e {

namespace {

constexpr std::uint16_t kUsbRelease = 0x0200;
constexpr std::uint16_t kHidRelease = 0x0111;
constexpr std::uint8_t kClassHid = 0x03;
constexpr std::uint8_t kAttributesBusPowered = 0x80;
constexpr std::uint8_t kMaxPower100mA = 50;  // in 2 mA units
constexpr std::uint8_t kTransferInterrupt = 0x03;

constexpr std::size_t kDeviceDescriptorSize = 18;
constexpr std::size_t kConfigurationHeaderSize = 9;
constexpr std::size_t kInterfaceDescriptorSize = 9;
constexpr std::size_t kHidDescriptorSize = 9;
constexpr std::size_t kEndpointDescriptorSize = 7;

// Low byte first, as USB sends 16-bit fields: 0x0409 becomes 09 04.
void AppendLe16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes EndpointDescriptor(std::uint8_t address) {
    Bytes bytes{kEndpointDescriptorSize, kDescEndpoint, address, kTransferInterrupt};
    AppendLe16(bytes, kEndpointPacketSize);
    bytes.push_back(kEndpointIntervalMs);
    return bytes;
}

}  // namespace

Bytes DeviceDescriptor(HidIds ids) {
    // The braces list two bytes, length and type; parentheses would make 18 equal bytes. The parts
    // must add up to the declared length: 2 + 2 + 4 + 2 + 2 + 2 + 4 = 18.
    Bytes bytes{kDeviceDescriptorSize, kDescDevice};
    AppendLe16(bytes, kUsbRelease);
    bytes.insert(bytes.end(), {0x00, 0x00, 0x00, kControlPacketSize});  // class in the interface
    AppendLe16(bytes, ids.vendorId);
    AppendLe16(bytes, ids.productId);
    AppendLe16(bytes, kDeviceReleaseBcd);
    bytes.insert(bytes.end(), {kNames.manufacturer, kNames.product, kNames.serialNumber, 1});
    return bytes;
}

Bytes HidDescriptor() {
    Bytes bytes{kHidDescriptorSize, kDescHid};
    AppendLe16(bytes, kHidRelease);
    bytes.insert(bytes.end(), {0x00, 0x01, kDescHidReport});  // no country, one class descriptor
    AppendLe16(bytes, static_cast<std::uint16_t>(ReportDescriptor().size()));
    return bytes;
}

Bytes ConfigurationDescriptor() {
    Bytes bytes{kConfigurationHeaderSize, kDescConfiguration, 0, 0, 1, kConfigurationValue, 0,
                kAttributesBusPowered, kMaxPower100mA};
    // Alternate setting 0, two endpoints, no boot subclass or protocol, no name string. The
    // endpoint count must match the endpoint parts appended below.
    const Bytes interface{kInterfaceDescriptorSize, kDescInterface, kInterfaceNumber, 0, 2, kClassHid, 0, 0, 0};
    bytes.insert(bytes.end(), interface.begin(), interface.end());
    for (const Bytes& part : {HidDescriptor(), EndpointDescriptor(kEndpointIn), EndpointDescriptor(kEndpointOut)})
        bytes.insert(bytes.end(), part.begin(), part.end());
    // Known only once all parts are in: 9 + 9 + 9 + 7 + 7 = 41, so these two bytes become 0x29 and
    // 0x00.
    bytes[2] = static_cast<std::uint8_t>(bytes.size());  // wTotalLength
    bytes[3] = static_cast<std::uint8_t>(bytes.size() >> 8);
    return bytes;
}

Bytes ReportDescriptor() {
    return {
        0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
        0x09, 0x01,        // Usage (1)
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum (0)
        0x26, 0xFF, 0x00,  //   Logical Maximum (255)
        0x75, 0x08,        //   Report Size (8 bits)
        0x95, 0x40,        //   Report Count (64)
        0x09, 0x01,        //   Usage (1)
        0x81, 0x02,        //   Input (Data, Variable, Absolute)
        0x95, 0x40,        //   Report Count (64)
        0x09, 0x01,        //   Usage (1)
        0x91, 0x02,        //   Output (Data, Variable, Absolute)
        0xC0,              // End Collection
    };
}

Bytes LanguageTable() {
    Bytes bytes{4, kDescString};
    AppendLe16(bytes, kLanguageEnglishUs);
    return bytes;
}

Bytes StringDescriptor(std::string_view text) {
    // Two header bytes plus two per character: 7 characters give 16. The length is a single byte,
    // so the text may have at most 126 characters.
    Bytes bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), kDescString};
    for (char c : text) AppendLe16(bytes, static_cast<std::uint8_t>(c));
    return bytes;
}

}  // namespace updater::e2e
