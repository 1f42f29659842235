// The firmware release word: major number in the high byte, minor in the low.
#pragma once

#include <cstdint>
#include <string>

namespace updater {

// "V%X.%02X": 0x0116 -> "V1.16", 0x010A -> "V1.0A", 0x1000 -> "V10.00".
std::string FormatRelease(std::uint32_t release);

}  // namespace updater
