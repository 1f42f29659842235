#include <gtest/gtest.h>

#include "firmware/release_word.h"

namespace updater {
namespace {

TEST(ReleaseWord, FormatsMajorHexAndTwoMinorDigits) {
    const struct {
        std::uint32_t release;
        const char* text;
    } cases[] = {
        {0x0116, "V1.16"}, {0x0134, "V1.34"}, {0x010A, "V1.0A"}, {0x1000, "V10.00"},
        {0x0105, "V1.05"}, {0x0007, "V0.07"}, {0x0000, "V0.00"}, {0xFFFF, "VFF.FF"},
        {0xAB0C, "VAB.0C"},
        // Only the 16-bit word is shown, whatever the variable holds above it.
        {0x12340116, "V1.16"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatRelease(c.release), c.text) << std::hex << c.release;
}

}  // namespace
}  // namespace updater
