// The indexed string request for a hidraw interface. hidraw cannot send a
// string request of a chosen length, so it goes to the USB device behind
// the interface as a control transfer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace updater {

bool HidrawStringRequest(const std::string& hidrawPath, std::uint32_t stringIndex,
                         std::span<std::uint8_t> buffer);

}  // namespace updater
