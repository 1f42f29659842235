// The products as test parameters: a profile and its firmware package.
#pragma once

#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"

namespace updater::testing {

template <const DeviceProfile& Profile, const FirmwarePackage& (&PackageOf)()>
struct ProductUnderTest {
    static constexpr const DeviceProfile& kProfile = Profile;
    static constexpr std::uint8_t kIdentityByte = Profile.identityByte;
    static constexpr std::size_t kBlockCount = Profile.blockCount;
    // One step per block and one for the release read after them.
    static constexpr int kProgressRange = static_cast<int>(Profile.blockCount) + 1;
    static const FirmwarePackage& Package() { return PackageOf(); }
};

// Structs, not aliases, so that the typed tests' names say which product.
struct ReceiverProduct : ProductUnderTest<kReceiverProfile, ReceiverFirmware> {};
struct GamepadProduct : ProductUnderTest<kGamepadProfile, GamepadFirmware> {};

// The identity byte of another of our products' bootloaders.
template <class Product>
constexpr std::uint8_t OtherIdentityByte() {
    for (const DeviceProfile* other : kProducts)
        if (other->identityByte != Product::kIdentityByte) return other->identityByte;
    return static_cast<std::uint8_t>(Product::kIdentityByte ^ 0xFF);
}

}  // namespace updater::testing
