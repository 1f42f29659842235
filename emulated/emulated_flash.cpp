/*
 * Keeps the flash as one byte array and turns addresses into page offsets; erasing or programming
 * outside it does nothing.
 */
#include "emulated/emulated_flash.h"

#include <algorithm>

namespace updater {

EmulatedFlash::EmulatedFlash(std::uint32_t baseAddress, std::size_t pageCount)
    : m_base(baseAddress), m_bytes(pageCount * kPageSize, 0xFF) {}

bool EmulatedFlash::Contains(std::uint32_t address) const {
    // The first test keeps the unsigned subtraction from wrapping around below the base.
    return address >= m_base && address - m_base < m_bytes.size();
}

std::size_t EmulatedFlash::OffsetOfPage(std::uint32_t address) const {
    // Rounds down to the page start: with base 0x1800, address 0x1A10 is 528 bytes in and gives
    // 512. Callers check Contains first.
    return (address - m_base) / kPageSize * kPageSize;
}

void EmulatedFlash::ErasePage(std::uint32_t address) {
    if (!Contains(address)) return;
    auto begin = m_bytes.begin() + static_cast<std::ptrdiff_t>(OffsetOfPage(address));
    std::fill(begin, begin + kPageSize, 0xFF);
}

void EmulatedFlash::ProgramPage(std::uint32_t address, std::span<const std::uint8_t> data) {
    if (!Contains(address)) return;
    std::size_t offset = OffsetOfPage(address);
    // Bits only go from 1 to 0: 0xF0 programmed with 0x3C gives 0x30. Data past one page is
    // dropped.
    for (std::size_t i = 0; i < kPageSize && i < data.size(); ++i) m_bytes[offset + i] &= data[i];
}

void EmulatedFlash::Load(std::span<const std::uint8_t> image) {
    std::fill(m_bytes.begin(), m_bytes.end(), 0xFF);
    std::copy_n(image.begin(), std::min(image.size(), m_bytes.size()), m_bytes.begin());
}

std::span<const std::uint8_t> EmulatedFlash::Page(std::uint32_t address) const {
    if (!Contains(address)) return {};
    return std::span<const std::uint8_t>(m_bytes).subspan(OffsetOfPage(address), kPageSize);
}

}  // namespace updater
