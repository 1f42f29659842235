// The hex forms the programs print: the JSON's, the emulated trace's and a
// USB device's ids.
#include <gtest/gtest.h>

#include "common/hex_text.h"

namespace updater {
namespace {

// Each table pairs numbers with the exact text expected, so one comparison fixes the digit count,
// the letter case and whether there is a 0x in front.
TEST(HexText, Hex32IsAlwaysEightUpperCaseDigits) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0001ABCD, "0x0001ABCD"}, {0, "0x00000000"}, {0xFFFFFFFF, "0xFFFFFFFF"}, {0x5C00, "0x00005C00"}};
    for (auto [value, text] : cases) EXPECT_EQ(Hex32(value), text);
}

TEST(HexText, Hex16IsTheLow16BitsInFourUpperCaseDigits) {
    // 0x1ABCD needs 17 bits: the top one is dropped and 0xABCD is what gets printed.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0115, "0x0115"}, {0, "0x0000"}, {0xFFFF, "0xFFFF"}, {0x1ABCD, "0xABCD"}, {0x5, "0x0005"}};
    for (auto [value, text] : cases) EXPECT_EQ(Hex16(value), text);
}

TEST(HexText, UsbIdsAreFourLowerCaseDigitsEach) {
    EXPECT_EQ(UsbIdsText(0x046D, 0xC077), "046d:c077");
    EXPECT_EQ(UsbIdsText(0x0079, 0x1836), "0079:1836");
    EXPECT_EQ(UsbIdsText(0, 0xFFFF), "0000:ffff");
}

TEST(HexText, HexLowerMin4HasAtLeastFourLowerCaseDigits) {
    // Four digits are a minimum here, not a cut: 0x5 is padded to 0x0005, while 0x1ABCD keeps its
    // fifth digit, which Hex16 drops.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x1C00, "0x1c00"}, {0x5, "0x0005"}, {0, "0x0000"}, {0x1ABCD, "0x1abcd"}, {0xFFFFFFFF, "0xffffffff"}};
    for (auto [value, text] : cases) EXPECT_EQ(HexLowerMin4(value), text);
}

}  // namespace
}  // namespace updater
