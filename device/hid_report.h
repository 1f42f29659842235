// The 65-byte HID report exchanged with the device: byte 0 is the report ID
// (always 0), bytes 1 to 64 the report data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace updater {

inline constexpr std::size_t kReportSize = 65;
inline constexpr std::size_t kReportDataSize = 64;

using HidReport = std::array<std::uint8_t, kReportSize>;

}  // namespace updater
