// The two device profiles. Each program is built with exactly one; the
// dialog class takes it as a template parameter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "firmware/firmware_package.h"

namespace updater {

inline constexpr int kNoHeldBackBlock = -1;

struct ReceiverProfile {
    static constexpr std::string_view kName = "receiver";
    static constexpr std::string_view kCaption = "7342 Dongle Updater";
    static constexpr std::string_view kDeviceText = "7342 Dongle Updater";
    static constexpr std::uint8_t kIdentityByte = 0xBD;
    static constexpr std::size_t kBlockCount = 30;
    static constexpr int kHeldBackBlock = 28;  // at flash 0x5000: erased first, written last
    static constexpr int kProgressRange = 31;
    static constexpr bool kSwitchApplicationMode = true;
    static constexpr bool kRaiseTimerResolution = true;

    static const FirmwarePackage& Package();
};

struct GamepadProfile {
    static constexpr std::string_view kName = "gamepad";
    static constexpr std::string_view kCaption = "Mirovan J7 Updater";
    static constexpr std::string_view kDeviceText = "Mirovan J7 ";
    static constexpr std::uint8_t kIdentityByte = 0xC2;
    static constexpr std::size_t kBlockCount = 51;
    static constexpr int kHeldBackBlock = kNoHeldBackBlock;
    static constexpr int kProgressRange = 52;
    static constexpr bool kSwitchApplicationMode = false;
    static constexpr bool kRaiseTimerResolution = false;

    static const FirmwarePackage& Package();
};

static_assert(ReceiverProfile::kProgressRange == ReceiverProfile::kBlockCount + 1);
static_assert(GamepadProfile::kProgressRange == GamepadProfile::kBlockCount + 1);
static_assert(FlashAddressOfBlock(ReceiverProfile::kHeldBackBlock) == 0x5000);

}  // namespace updater
