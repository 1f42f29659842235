// The Linux HID bus device name, as the scan by ids and the USB string
// request read it.
#include <gtest/gtest.h>

#include <optional>

#include "common/hid_bus_name.h"

namespace updater {
namespace {

TEST(HidBusNameTest, BusAndIdsComeOnlyFromAWellFormedName) {
    struct Parsed {
        std::uint16_t bus, vendor, product;
    };
    const std::pair<const char*, std::optional<Parsed>> cases[] = {
        {"0003:0079:1836.0004", Parsed{0x0003, 0x0079, 0x1836}},
        {"0005:2f24:0052.000A", Parsed{0x0005, 0x2F24, 0x0052}},  // Bluetooth, lower-case hex
        {"0003:045E:028E.1F0A5", Parsed{0x0003, 0x045E, 0x028E}},  // instance past four digits
        {"0003:0079:1836", std::nullopt},
        {"0003-0079:1836.0004", std::nullopt},
        {"0003:0079:18G6.0004", std::nullopt},
        {"0003:079:1836.00004", std::nullopt},
        {"0003:0079:1836.", std::nullopt},
        {"0003:0079:1836.00x4", std::nullopt},
        {"000g:0079:1836.0004", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        const auto parsed = ParseHidBusName(name);
        ASSERT_EQ(parsed.has_value(), expected.has_value()) << name;
        if (!parsed) continue;
        EXPECT_EQ(parsed->busType, expected->bus) << name;
        EXPECT_EQ(parsed->vendorId, expected->vendor) << name;
        EXPECT_EQ(parsed->productId, expected->product) << name;
    }
}

}  // namespace
}  // namespace updater
