// Parsing of numbers typed by users: decimal or 0x hex, the whole text,
// within a limit. A decimal with a leading zero is refused rather than read
// as octal: whoever types 0117 for a release means 0x0117. Also the fixed
// four hex digits of USB ids in the system's device names.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

namespace detail {

inline bool IsHexNumberText(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

inline bool IsDigitsOnly(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace detail

// The hint for a decimal with a leading zero, which starts with the text
// itself: "0117: write 0x0117 for hex; decimal numbers have no leading
// zero". Empty for any other text.
inline std::string LeadingZeroHint(std::string_view text) {
    if (text.size() < 2 || text[0] != '0' || !detail::IsDigitsOnly(text)) return {};
    const std::string number(text);
    return number + ": write 0x" + number + " for hex; decimal numbers have no leading zero";
}

// `value` is set only when the whole text is a number from 0 to `limit`.
inline bool ParseUnsigned(std::string_view text, std::uint32_t limit, std::uint32_t& value) {
    const bool hex = detail::IsHexNumberText(text);
    const std::string_view digits = hex ? text.substr(2) : text;
    if (digits.empty() || (!hex && digits.size() > 1 && digits[0] == '0')) return false;
    std::uint32_t parsed = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, parsed, hex ? 16 : 10);
    if (error != std::errc() || stop != end || parsed > limit) return false;
    value = parsed;
    return true;
}

// Four hexadecimal digits at `text[at]`, as a vendor or product id stands
// in a device's system name.
inline std::optional<std::uint16_t> Hex4At(std::string_view text, std::size_t at) {
    if (at > text.size() || text.size() - at < 4) return std::nullopt;
    std::uint16_t value = 0;
    const char* begin = text.data() + at;
    auto [end, error] = std::from_chars(begin, begin + 4, value, 16);
    if (error != std::errc() || end != begin + 4) return std::nullopt;
    return value;
}

}  // namespace updater
