// The texts the update shows to the user, exactly as they appear.
#pragma once

#include <cstdint>
#include <string>

#include "update/update_firmware.h"

namespace updater {

inline constexpr const char* kCaptionError = "Error";
inline constexpr const char* kCaptionOk = "OK";

inline constexpr const char* kMsgVersionReadError = "Device version Read Error!";
inline constexpr const char* kMsgDowngrade = "Device version is higher than File version\nCan't be Updated!";
inline constexpr const char* kMsgEraseError = "Device Rom Erase error!";
inline constexpr const char* kMsgUpdateError = "Device Rom Update error!";
inline constexpr const char* kMsgWriteError = "Device Rom Write error!";
inline constexpr const char* kMsgChecksumReadError = "Device Checksum Read error!";
inline constexpr const char* kMsgChecksumError = "Checksum error!";
inline constexpr const char* kMsgFirmwareVersionError = "Firmware version error!";
inline constexpr const char* kMsgSuccessFormat = "Update and Verify OK!\nCheckSum:0x%08X\nRelease:0x%04X";

// A build that carries our generated sample data instead of a real release
// must not flash it into a real product: the product would be left stuck in
// its bootloader.
inline constexpr const char* kMsgSampleRefused =
    "This build carries sample firmware, not a real release.\n"
    "It updates only the emulated device; your device was not changed.";

// A run cut inside a block may leave the bootloader waiting for the rest of
// that block, which it would take the next run's first command for: a replug
// starts it afresh, and it comes back in its bootloader.
inline constexpr const char* kMsgStopped =
    "The update was stopped before it ended.\n"
    "The device stays in its bootloader; unplug it, plug it in again and run the update again.";

// The error box's text for the step an update failed at; null for none.
const char* MessageForStep(UpdateStep step);

inline constexpr const char* kMsgReleaseNotReadBack = "The release could not be read back.";

// The success box's text: the checksum total and the release read back
// after flashing. When that read got no answer, its line says so instead of
// showing a release that was not seen.
std::string SuccessMessage(const UpdateOutcome& outcome);

}  // namespace updater
