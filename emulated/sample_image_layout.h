// Where the sample images keep their release, so that the emulated device
// can report the release of whatever image its flash holds.
//
// Image offset 0x100: the four bytes "REL:", then the release word
// big-endian at 0x104 and 0x105.
#pragma once

#include <cstddef>
#include <cstdint>

namespace updater {

inline constexpr std::size_t kReleaseRecordOffset = 0x100;
inline constexpr std::uint8_t kReleaseRecordTag[4] = {'R', 'E', 'L', ':'};
inline constexpr std::size_t kReleaseWordOffset = kReleaseRecordOffset + 4;

}  // namespace updater
