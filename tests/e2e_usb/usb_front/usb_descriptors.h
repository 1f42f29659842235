// The descriptors of the emulated device as a full-speed USB HID device:
// one configuration, one HID interface with 64-byte interrupt IN and OUT
// endpoints, and a report descriptor for 64-byte input and output reports
// without report IDs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/entry_request.h"
#include "device/hid_bus.h"

namespace updater::e2e {

using Bytes = std::vector<std::uint8_t>;

// String indices the front answers itself; any other index goes to the
// emulated device as an indexed string request. The device's names sit at
// the first three indices from 1 that the entry request does not use, so
// the kernel never asks for the entry request's string by itself.
struct NameIndices {
    std::uint8_t manufacturer;
    std::uint8_t product;
    std::uint8_t serialNumber;
};
constexpr NameIndices NamesAvoiding(std::uint32_t entryIndex) {
    std::uint8_t next[3] = {};
    std::uint8_t index = 1;
    for (auto& slot : next) {
        if (index == entryIndex) ++index;
        slot = index++;
    }
    return {next[0], next[1], next[2]};
}
inline constexpr std::uint8_t kLanguageTableIndex = 0;
inline constexpr NameIndices kNames = NamesAvoiding(EntryStringIndex);
inline constexpr std::uint16_t kLanguageEnglishUs = 0x0409;

// bcdDevice: the USB release of the device hardware, not the firmware's.
inline constexpr std::uint16_t kDeviceReleaseBcd = 0x0100;

Bytes DeviceDescriptor(HidIds ids);
Bytes ConfigurationDescriptor();  // with its interface, HID and endpoint descriptors
Bytes HidDescriptor();
Bytes ReportDescriptor();
Bytes LanguageTable();
Bytes StringDescriptor(std::string_view text);  // UTF-16LE of an ASCII text

}  // namespace updater::e2e
