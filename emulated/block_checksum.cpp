/*
 * Adds the block's little-endian words modulo 2^32; a tail shorter than four bytes is left out.
 */
#include "emulated/block_checksum.h"

#include "common/little_endian.h"

namespace updater {

std::uint32_t EmulatedBlockChecksum(std::span<const std::uint8_t> block512) {
    std::uint32_t sum = 0;
    for (std::size_t offset = 0; offset + 4 <= block512.size(); offset += 4)
        sum += LoadLe32(block512, offset);
    return sum;
}

}  // namespace updater
