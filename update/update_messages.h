// The texts the update shows to the user, exactly as they appear.
#pragma once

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

}  // namespace updater
