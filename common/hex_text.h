// Numbers as hex texts, in the forms the programs print.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace updater {

// "0x0001ABCD": the whole 32-bit word, eight upper-case digits (the JSON's
// checksum total).
std::string Hex32(std::uint32_t value);

// "0x0115": the low 16 bits, four upper-case digits (the releases of the
// JSON, the history and the emulated device's kept state).
std::string Hex16(std::uint32_t value);

// "046d:c077": a USB vendor and product id, four lower-case digits each.
std::string UsbIdsText(std::uint16_t vendorId, std::uint16_t productId);

// "0x1c00": lower-case, at least four digits and no more than needed (the
// flash addresses in the emulated device's trace comments).
std::string HexLowerMin4(std::uint32_t value);

// "00a5e3...": two lower-case digits a byte, nothing between (the wire
// trace's reports, the emulated device's kept flash).
std::string HexLowerBytes(std::span<const std::uint8_t> bytes);

}  // namespace updater
