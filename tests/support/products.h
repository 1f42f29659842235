// The two products as test parameters: a profile and its firmware package.
#pragma once

#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"

namespace updater::testing {

struct ReceiverProduct {
    static constexpr const DeviceProfile& kProfile = kReceiverProfile;
    static constexpr std::uint8_t kIdentityByte = kReceiverProfile.identityByte;
    static constexpr std::size_t kBlockCount = kReceiverProfile.blockCount;
    static constexpr int kProgressRange = kReceiverProfile.progressRange;
    static const FirmwarePackage& Package() { return ReceiverFirmware(); }
};

struct GamepadProduct {
    static constexpr const DeviceProfile& kProfile = kGamepadProfile;
    static constexpr std::uint8_t kIdentityByte = kGamepadProfile.identityByte;
    static constexpr std::size_t kBlockCount = kGamepadProfile.blockCount;
    static constexpr int kProgressRange = kGamepadProfile.progressRange;
    static const FirmwarePackage& Package() { return GamepadFirmware(); }
};

template <class Product>
constexpr std::uint8_t OtherIdentityByte() {
    return Product::kIdentityByte == ReceiverProduct::kIdentityByte ? GamepadProduct::kIdentityByte
                                                                    : ReceiverProduct::kIdentityByte;
}

}  // namespace updater::testing
