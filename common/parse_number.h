// Parsing of numbers typed by users: decimal, 0x hex or 0 octal, the whole
// text, within a limit.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace updater {

inline bool ParseUnsigned(const std::string& text, std::uint32_t limit, std::uint32_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
    try {
        std::size_t used = 0;
        const unsigned long long parsed = std::stoull(text, &used, 0);
        if (used != text.size() || parsed > limit) return false;
        value = static_cast<std::uint32_t>(parsed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace updater
