// A product's device profile, as data. Each program picks its one in main();
// everything below takes the profile as an argument. The profiles themselves
// (kReceiverProfile, kGamepadProfile, ..., and kProducts, all of them) are
// generated from the registry firmware/products.json.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace updater {

inline constexpr int kNoHeldBackBlock = -1;

struct DeviceProfile {
    // The product in the programs' own texts and in its files' and programs'
    // names: "receiver" makes receiver.bin and receiver_updater.
    std::string_view name;
    // The dialog's window caption, which the Start-menu shortcut and the
    // desktop entry repeat.
    std::string_view caption;
    // The Device field once the device is identified, byte for byte.
    std::string_view deviceText;
    // What its bootloader answers to CMD_READ_INFO: it tells the products'
    // bootloaders, which share their USB ids, apart.
    std::uint8_t identityByte = 0;
    // 512-byte blocks of its image, flashed from 0x1800 on.
    std::size_t blockCount = 0;
    // Erased before anything else is written and programmed last, so an
    // interrupted update never leaves it valid beside a half-written image.
    int heldBackBlock = kNoHeldBackBlock;
    // It is also recognised running its normal firmware and asked into its
    // bootloader (its programs carry the bootloader entry).
    bool switchesApplicationMode = false;
    // Its monitor raises the timer resolution around its sleeps.
    bool raisesTimerResolution = false;
    // The command-line program's one-line description in its --help.
    std::string_view programDescription;

    // The progress bar's steps: one per block, and one for the release read
    // after them.
    constexpr int ProgressRange() const { return static_cast<int>(blockCount) + 1; }
};

}  // namespace updater

#include "firmware/product_registry.h"

namespace updater {

// The product whose bootloader answers with `identityByte`, if it is one of
// ours.
constexpr const DeviceProfile* FindProductByIdentity(std::uint8_t identityByte) {
    for (const DeviceProfile* product : kProducts)
        if (product->identityByte == identityByte) return product;
    return nullptr;
}

}  // namespace updater
