// The emulated device's block checksum: the 32-bit wrapping sum of the 128
// little-endian 32-bit words of the 512-byte block. The sample firmware's
// checksum tables are made with it.
#pragma once

#include <cstdint>
#include <span>

namespace updater {

std::uint32_t EmulatedBlockChecksum(std::span<const std::uint8_t> block512);

}  // namespace updater
