// Which product a fuzz input plays: its profile and its packaged firmware.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"

namespace updater::fuzz {

struct FuzzedProduct {
    const DeviceProfile& profile;
    const FirmwarePackage& package;
    bool gamepad = false;
};

inline FuzzedProduct ConsumeProduct(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return {kGamepadProfile, GamepadFirmware(), true};
    return {kReceiverProfile, ReceiverFirmware(), false};
}

}  // namespace updater::fuzz
