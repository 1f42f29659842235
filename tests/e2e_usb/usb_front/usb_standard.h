// USB 2.0 and HID 1.11 numbers the front answers to: request codes,
// descriptor types and the fields of a setup packet.
#pragma once

#include <cstdint>

namespace updater::e2e {

// The eight bytes of a setup stage, with the 16-bit fields as plain numbers. The members keep wire
// order, and callers fill them by position, so they must not be reordered.
struct SetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    // Bit 7 is the direction, bits 5 and 6 the type, bits 0 to 4 the recipient. 0x81 is a standard
    // request to an interface that returns data; 0x21 is a class request to an interface that
    // sends or needs none.
    bool DeviceToHost() const { return (requestType & 0x80) != 0; }
    std::uint8_t Type() const { return requestType & 0x60; }
    std::uint8_t Recipient() const { return requestType & 0x1F; }
    // Meaningful for GET_DESCRIPTOR only: wValue 0x2200 is type 0x22, index 0.
    std::uint8_t DescriptorType() const { return static_cast<std::uint8_t>(value >> 8); }
    std::uint8_t DescriptorIndex() const { return static_cast<std::uint8_t>(value & 0xFF); }
};

// Compared with the masked byte as it is, not shifted down, hence 0x20 for class.
inline constexpr std::uint8_t kTypeStandard = 0x00;
inline constexpr std::uint8_t kTypeClass = 0x20;
inline constexpr std::uint8_t kRecipientDevice = 0x00;
inline constexpr std::uint8_t kRecipientInterface = 0x01;
inline constexpr std::uint8_t kRecipientEndpoint = 0x02;

// Standard requests.
inline constexpr std::uint8_t kGetStatus = 0x00;
inline constexpr std::uint8_t kClearFeature = 0x01;
inline constexpr std::uint8_t kSetFeature = 0x03;
inline constexpr std::uint8_t kGetDescriptor = 0x06;
inline constexpr std::uint8_t kSetDescriptor = 0x07;
inline constexpr std::uint8_t kGetConfiguration = 0x08;
inline constexpr std::uint8_t kSetConfiguration = 0x09;
inline constexpr std::uint8_t kGetInterface = 0x0A;
inline constexpr std::uint8_t kSetInterface = 0x0B;

// HID class requests.
inline constexpr std::uint8_t kHidGetReport = 0x01;
// These codes overlap the standard ones (0x09 is also SET_CONFIGURATION), so the request type must
// be checked first.
inline constexpr std::uint8_t kHidGetIdle = 0x02;
inline constexpr std::uint8_t kHidGetProtocol = 0x03;
inline constexpr std::uint8_t kHidSetReport = 0x09;
inline constexpr std::uint8_t kHidSetIdle = 0x0A;
inline constexpr std::uint8_t kHidSetProtocol = 0x0B;
inline constexpr std::uint8_t kHidReportTypeInput = 1;
inline constexpr std::uint8_t kHidReportTypeOutput = 2;

// Descriptor types.
inline constexpr std::uint8_t kDescDevice = 0x01;
inline constexpr std::uint8_t kDescConfiguration = 0x02;
inline constexpr std::uint8_t kDescString = 0x03;
// Interface and endpoint descriptors are sent inside the configuration descriptor; asking for one
// directly stalls.
inline constexpr std::uint8_t kDescInterface = 0x04;
inline constexpr std::uint8_t kDescEndpoint = 0x05;
inline constexpr std::uint8_t kDescDeviceQualifier = 0x06;
inline constexpr std::uint8_t kDescHid = 0x21;
inline constexpr std::uint8_t kDescHidReport = 0x22;

// The one HID interface: interrupt IN 0x81 and OUT 0x01, 64 bytes each.
inline constexpr std::uint8_t kInterfaceNumber = 0;
inline constexpr std::uint8_t kConfigurationValue = 1;
// Bit 7 marks the IN direction, so both endpoints share the number 1.
inline constexpr std::uint8_t kEndpointIn = 0x81;
inline constexpr std::uint8_t kEndpointOut = 0x01;
// 64 bytes is the largest interrupt packet at full speed, so one report fits in one packet.
inline constexpr std::uint16_t kEndpointPacketSize = 64;
inline constexpr std::uint8_t kEndpointIntervalMs = 1;
inline constexpr std::uint8_t kControlPacketSize = 64;

}  // namespace updater::e2e
