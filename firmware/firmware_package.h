// Firmware package geometry: 512-byte blocks destined for flash from 0x1800
// on, each sent in a 1024-byte transfer window (its own block and the next
// 512 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace updater {

inline constexpr std::size_t kBlockSize = 512;
inline constexpr std::size_t kWindowSize = 1024;
inline constexpr std::size_t kDataReportSize = 64;
inline constexpr std::uint32_t kFirstBlockPage = 12;  // block 0 lives at page 12

inline constexpr std::uint32_t FlashAddressOfBlock(std::uint32_t block) {
    return (block + kFirstBlockPage) * static_cast<std::uint32_t>(kBlockSize);
}

// The packaged release data of one product, compiled into the program.
struct FirmwarePackage {
    // The image followed by the 512 readable bytes that the last block's
    // window runs into: (block count + 1) * 512 bytes.
    std::span<const std::uint8_t> storage;
    std::size_t blockCount = 0;
    std::span<const std::uint32_t> blockChecksums;
    std::uint32_t fileRelease = 0;
    // Sample data made by our generator, not a real release.
    bool isSample = true;
    // A test rig's build may put sample data on devices other than the
    // built-in emulated one; a user's build never does.
    bool sampleAllowedOnDevices = false;

    // Whether this package may change the state of a device: flashing sample
    // data would leave a real product stuck in its bootloader.
    bool MayChange(bool emulatedDevice) const { return !isSample || sampleAllowedOnDevices || emulatedDevice; }

    std::span<const std::uint8_t> Image() const { return storage.first(blockCount * kBlockSize); }

    std::span<const std::uint8_t> Window(std::size_t block) const {
        return storage.subspan(block * kBlockSize, kWindowSize);
    }

    // Data report k (0 to 15) of block b's window.
    std::span<const std::uint8_t> DataReport(std::size_t block, std::size_t k) const {
        return Window(block).subspan(k * kDataReportSize, kDataReportSize);
    }
};

}  // namespace updater
