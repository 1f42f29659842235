// The bootloader's command protocol: vendor/product ids, opcodes and the
// byte layout of commands and replies. Every layout is defined here once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/little_endian.h"
#include "device/hid_bus.h"
#include "device/hid_report.h"

namespace updater {

inline constexpr std::uint16_t kBootloaderVendorId = 0x0079;
inline constexpr std::uint16_t kBootloaderProductId = 0x1836;

// Both products' bootloaders enumerate with these ids.
inline constexpr HidIds kBootloaderIds{kBootloaderVendorId, kBootloaderProductId};
inline constexpr bool IsBootloaderIds(HidIds ids) { return ids == kBootloaderIds; }

inline constexpr std::uint8_t CMD_READ_INFO = 0xE1;
inline constexpr std::uint8_t CMD_KEEP_ALIVE = 0xE2;
inline constexpr std::uint8_t CMD_ERASE_PAGE = 0xE3;
inline constexpr std::uint8_t CMD_WRITE_PAGE = 0xE4;
inline constexpr std::uint8_t CMD_READ_CHECKSUM = 0xE5;
inline constexpr std::uint8_t CMD_FINISH = 0xE6;

// Output report layout (command).
inline constexpr std::size_t kCmdReportIdOffset = 0;
inline constexpr std::size_t kCmdLeadOffset = 1;
inline constexpr std::size_t kCmdOpcodeOffset = 2;
inline constexpr std::size_t kCmdTrailOffset = 3;
inline constexpr std::size_t kCmdComplementOffset = 4;
inline constexpr std::size_t kCmdAddressOffset = 5;   // 32-bit little-endian
inline constexpr std::size_t kCmdArgumentOffset = 9;  // erase: block number; checksum: 0x01
inline constexpr std::uint8_t kCmdLeadByte = 0xA5;
inline constexpr std::uint8_t kCmdTrailByte = 0x5A;
inline constexpr std::uint8_t kChecksumArgument = 0x01;

// Data report: 64 bytes of firmware after the report ID.
inline constexpr std::size_t kDataOffset = 1;
inline constexpr std::size_t kDataReportsPerBlock = 16;

// Input report layout (reply).
inline constexpr std::size_t kReplyPayloadOffset = 5;
inline constexpr std::size_t kReplyIdentityHighOffset = 5;  // must be 0
inline constexpr std::size_t kReplyIdentityOffset = 6;
inline constexpr std::size_t kReplyReleaseOffset = 7;       // big-endian
inline constexpr std::size_t kReplyChecksumOffset = 5;      // little-endian

// Every read of a reply waits at most this long. The slowest reply is the
// one to a page erase, tens of milliseconds on this class of flash; a second
// is far beyond it, yet bounds how long a silent device can hold a thread
// (and how long closing the program may wait).
inline constexpr std::uint32_t kReadTimeoutMs = 1000;

// Every write of a report waits at most this long for the device to take it;
// a write that did not complete then has failed. The device takes a report
// within a millisecond or two (its interrupt endpoint's interval), even
// while it erases. On Linux, hidraw cannot be given a limit: the kernel's
// own bounds a USB HID write (see platform/linux_hidraw).
inline constexpr std::uint32_t kWriteTimeoutMs = 1000;

// Writes the command header (bytes 0 to 4) and leaves the rest of the
// report as it is, as the device expects.
inline void SetCommandHeader(HidReport& report, std::uint8_t opcode) {
    report[kCmdReportIdOffset] = 0x00;
    report[kCmdLeadOffset] = kCmdLeadByte;
    report[kCmdOpcodeOffset] = opcode;
    report[kCmdTrailOffset] = kCmdTrailByte;
    report[kCmdComplementOffset] = static_cast<std::uint8_t>(0xFF - opcode);
}

inline void SetCommandAddress(HidReport& report, std::uint32_t address) {
    StoreLe32(report, kCmdAddressOffset, address);
}

inline bool IsCommandHeader(const HidReport& report, std::uint8_t opcode) {
    return report[kCmdLeadOffset] == kCmdLeadByte && report[kCmdOpcodeOffset] == opcode &&
           report[kCmdTrailOffset] == kCmdTrailByte &&
           report[kCmdComplementOffset] == static_cast<std::uint8_t>(0xFF - opcode);
}

inline std::uint32_t ReplyIdentityWord(const HidReport& reply) {
    return static_cast<std::uint32_t>(reply[kReplyIdentityHighOffset]) * 256u +
           reply[kReplyIdentityOffset];
}

inline std::uint32_t ReplyRelease(const HidReport& reply) {
    return LoadBe16(reply, kReplyReleaseOffset);
}

inline std::uint32_t ReplyChecksum(const HidReport& reply) {
    return LoadLe32(reply, kReplyChecksumOffset);
}

}  // namespace updater
