// The firmware packages compiled into the programs. Each is its own library
// (updater_firmware_receiver, updater_firmware_gamepad, ...), so a program
// carries only the image of its product; the functions that return them
// (ReceiverFirmware(), ...) are declared with the profiles, from the
// product registry.
#pragma once

#include "firmware/device_profile.h"
#include "firmware/firmware_package.h"
