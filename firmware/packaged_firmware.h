// The firmware packages compiled into the programs. Each is its own library
// (updater_firmware_receiver, updater_firmware_gamepad), so a program
// carries only the image of its product.
#pragma once

#include "firmware/firmware_package.h"

namespace updater {

const FirmwarePackage& ReceiverFirmware();
const FirmwarePackage& GamepadFirmware();

}  // namespace updater
