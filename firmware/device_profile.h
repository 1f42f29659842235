// The two device profiles, as data. Each program picks its one in main();
// everything below takes the profile as an argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "firmware/firmware_package.h"

namespace updater {

inline constexpr int kNoHeldBackBlock = -1;

struct DeviceProfile {
    std::string_view name;        // the product in the programs' own texts
    std::string_view caption;     // the dialog's window caption
    std::string_view deviceText;  // the Device field once the device is identified
    std::uint8_t identityByte;    // what its bootloader answers to CMD_READ_INFO
    std::size_t blockCount;
    // Erased before anything else is written and programmed last, so an
    // interrupted update never leaves it valid beside a half-written image.
    int heldBackBlock;
    int progressRange;  // one step per block, and one for the release read after
    // The receiver is also recognised running its normal firmware and asked
    // into its bootloader.
    bool switchesApplicationMode;
    // Its monitor raises the timer resolution around its sleeps.
    bool raisesTimerResolution;
};

inline constexpr DeviceProfile kReceiverProfile{
    "receiver", "7342 Dongle Updater", "7342 Dongle Updater", 0xBD, 30, 28, 31, true, true};

inline constexpr DeviceProfile kGamepadProfile{
    "gamepad", "Mirovan J7 Updater", "Mirovan J7 ", 0xC2, 51, kNoHeldBackBlock, 52, false, false};

static_assert(kReceiverProfile.progressRange == static_cast<int>(kReceiverProfile.blockCount) + 1);
static_assert(kGamepadProfile.progressRange == static_cast<int>(kGamepadProfile.blockCount) + 1);
static_assert(FlashAddressOfBlock(kReceiverProfile.heldBackBlock) == 0x5000);

}  // namespace updater
