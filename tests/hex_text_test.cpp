// The two hex forms the programs print: the JSON's and the emulated trace's.
#include <gtest/gtest.h>

#include "common/hex_text.h"

namespace updater {
namespace {

TEST(HexText, Hex32IsAlwaysEightUpperCaseDigits) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x0001ABCD, "0x0001ABCD"}, {0, "0x00000000"}, {0xFFFFFFFF, "0xFFFFFFFF"}, {0x5C00, "0x00005C00"}};
    for (auto [value, text] : cases) EXPECT_EQ(Hex32(value), text);
}

TEST(HexText, HexLowerMin4HasAtLeastFourLowerCaseDigits) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x1C00, "0x1c00"}, {0x5, "0x0005"}, {0, "0x0000"}, {0x1ABCD, "0x1abcd"}, {0xFFFFFFFF, "0xffffffff"}};
    for (auto [value, text] : cases) EXPECT_EQ(HexLowerMin4(value), text);
}

}  // namespace
}  // namespace updater
