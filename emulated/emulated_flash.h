// Flash as the bootloader sees it: 512-byte pages that erase to 0xFF and are
// programmed by clearing bits, so programming a page that was not erased
// leaves the AND of old and new data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace updater {

class EmulatedFlash {
public:
    static constexpr std::size_t kPageSize = 512;

    EmulatedFlash(std::uint32_t baseAddress, std::size_t pageCount);

    bool Contains(std::uint32_t address) const;
    void ErasePage(std::uint32_t address);
    void ProgramPage(std::uint32_t address, std::span<const std::uint8_t> data);
    // Programs `image` from the base address on, as a factory would.
    void Load(std::span<const std::uint8_t> image);

    std::span<const std::uint8_t> Page(std::uint32_t address) const;
    std::span<const std::uint8_t> Bytes() const { return m_bytes; }
    std::uint32_t BaseAddress() const { return m_base; }

private:
    std::size_t OffsetOfPage(std::uint32_t address) const;

    std::uint32_t m_base;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace updater
