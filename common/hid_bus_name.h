// The name Linux gives a device on its HID bus, "BBBB:VVVV:PPPP.NNNN" (the
// folders of /sys/bus/hid/devices): bus type, vendor, product and instance,
// in hex. Both the scan by ids and the USB string request read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace updater {

inline constexpr std::uint16_t kHidBusTypeUsb = 0x0003;

struct HidBusName {
    std::uint16_t busType = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

// Nothing when `name` is not of that form.
std::optional<HidBusName> ParseHidBusName(std::string_view name);

}  // namespace updater
