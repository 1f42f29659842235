/*
 * Splits a HID bus name into its bus, vendor and product numbers, or gives nothing when the layout
 * does not fit exactly.
 */
#include "common/hid_bus_name.h"

#include <charconv>

#include "common/parse_number.h"

namespace updater {

std::optional<HidBusName> ParseHidBusName(std::string_view name) {
    // 19 is three four-digit fields, their separators and a four-digit instance; testing the size
    // first keeps the indexes in range.
    if (name.size() < 19 || name[4] != ':' || name[9] != ':' || name[14] != '.') return std::nullopt;
    auto bus = Hex4At(name, 0), vendor = Hex4At(name, 5), product = Hex4At(name, 10);
    if (!bus || !vendor || !product) return std::nullopt;
    // The instance: hex digits to the end, four or more.
    std::uint32_t instance = 0;
    auto [end, error] = std::from_chars(name.data() + 15, name.data() + name.size(), instance, 16);
    // The instance is checked but not returned; one that overflows 32 bits is refused too.
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return HidBusName{*bus, *vendor, *product};
}

}  // namespace updater
