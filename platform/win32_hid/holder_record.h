// The few bytes a lock's holder publishes beside the lock so that a program
// it refuses can name it: its process id and its program's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/hid_bus.h"

namespace updater::win32 {

inline constexpr std::size_t kHolderRecordSize = 128;

// "HLD1", the process id (32 bits, little-endian), the name's length in
// one byte and the name in UTF-8, cut at a character's end to fit; zeros
// after it.
std::vector<std::uint8_t> EncodeHolderRecord(std::uint32_t process, const std::string& program);

// The holder a record names; nothing for bytes that are not one (not yet
// written, or torn).
std::optional<DeviceHolder> DecodeHolderRecord(std::span<const std::uint8_t> bytes);

}  // namespace updater::win32
