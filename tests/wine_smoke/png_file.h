// Writes a screenshot as a PNG file, uncompressed (stored deflate blocks):
// no image library is needed under Wine, and any viewer reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smoke {

// `bgra`: top-down rows of width * 4 bytes, as a 32-bit DIB holds them.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& bgra);

}  // namespace smoke
