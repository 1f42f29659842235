/*
 * Formats the two low bytes in hex; the masks drop higher bits, so the buffer suffices.
 */
#include "firmware/release_word.h"

#include <cstdio>

namespace updater {

std::string FormatRelease(std::uint32_t release) {
    char text[16];
    std::snprintf(text, sizeof text, "V%X.%02X", static_cast<unsigned>((release >> 8) & 0xFF),
                  static_cast<unsigned>(release & 0xFF));
    return text;
}

}  // namespace updater
