// Numbers typed by users: what is taken, what is refused, and the hint for
// a decimal with a leading zero, which would once have been read as octal.
#include <gtest/gtest.h>

#include <optional>

#include "common/parse_number.h"

namespace updater {
namespace {

// Puts tables of typed texts through ParseUnsigned and LeadingZeroHint, which share the rule that
// a decimal has no leading zero. The first refuses such a text, and the second supplies the
// message that suggests the hex spelling.
TEST(ParseUnsigned, DecimalOrHexWithinTheLimit) {
    const struct {
        const char* text;
        // Inclusive: with 0xFFFF, "65535" is taken and "65536" refused.
        std::uint32_t limit;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {"0", 0xFFFF, 0},
        {"279", 0xFFFF, 279},
        {"0x0117", 0xFFFF, 0x0117},
        {"0X1f", 0xFFFF, 0x1F},
        {"65535", 0xFFFF, 0xFFFF},
        {"0xFFFF", 0xFFFF, 0xFFFF},
        {"4294967295", 0xFFFFFFFF, 0xFFFFFFFF},
        {"0117", 0xFFFF, std::nullopt},  // leading zero: not octal, not decimal
        {"00", 0xFFFF, std::nullopt},
        {"010", 0xFFFFFFFF, std::nullopt},
        {"65536", 0xFFFF, std::nullopt},
        {"0x10000", 0xFFFF, std::nullopt},
        {"4294967296", 0xFFFFFFFF, std::nullopt},
        {"99999999999999999999999", 0xFFFFFFFF, std::nullopt},
        {"0x", 0xFFFF, std::nullopt},
        {"", 0xFFFF, std::nullopt},
        {"-1", 0xFFFF, std::nullopt},
        {"+1", 0xFFFF, std::nullopt},
        {" 1", 0xFFFF, std::nullopt},
        {"1 ", 0xFFFF, std::nullopt},
        {"1e3", 0xFFFF, std::nullopt},
        {"0x1g", 0xFFFF, std::nullopt},
        {"ff", 0xFFFF, std::nullopt},
    };
    for (const auto& c : cases) {
        // A marker that no row expects as its value, so a refused text that still wrote to the
        // output shows up in the second check.
        std::uint32_t value = 12345;
        const bool ok = ParseUnsigned(c.text, c.limit, value);
        EXPECT_EQ(ok, c.value.has_value()) << "'" << c.text << "'";
        EXPECT_EQ(value, c.value.value_or(12345)) << "'" << c.text << "': untouched when refused";
    }
}

TEST(ParseUnsigned, TheLeadingZeroHintIsForDecimalsOnly) {
    EXPECT_EQ(LeadingZeroHint("0117"), "0117: write 0x0117 for hex; decimal numbers have no leading zero");
    EXPECT_EQ(LeadingZeroHint("00"), "00: write 0x00 for hex; decimal numbers have no leading zero");
    // No hint for a lone zero, which is valid, nor for hex, a sign, letters or empty text: only
    // digits alone after a leading zero earn one.
    for (const char* text : {"0", "117", "0x0117", "0abc", "-01", ""}) EXPECT_EQ(LeadingZeroHint(text), "") << text;
}

}  // namespace
}  // namespace updater
