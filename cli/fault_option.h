// --fault KIND:N: what the emulated device can be made to do, as one table
// of kinds that the parser, the help and the after-run notes all read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulated/emulated_device.h"

namespace updater::cli {

// The longest pause of one stall fault: ten minutes.
inline constexpr std::uint32_t kMaxStallMs = 600000;

// What the product's emulated device can be made to do.
struct FaultLimits {
    std::uint32_t blockCount = 0;
    bool bootloaderEntry = false;  // entry:N applies
};

// Adds the fault of one "--fault KIND:N" to `faults` (or sets the identity
// byte); false with a one-line reason if it is malformed or out of range.
bool ApplyFault(const std::string& faultText, const FaultLimits& limits, EmulatedFaults& faults,
                std::optional<std::uint8_t>& identity, std::string& error);

// The emulated device a fault is aimed at (KIND:N@DEVICE), by its index on
// the bus: "emulated:I" (its path) or "usb:0-J" (its place, J = I + 1).
std::optional<std::size_t> EmulatedDeviceIndex(const std::string& device);

// `extra`'s faults added to `faults`.
void AddFaults(EmulatedFaults& faults, const EmulatedFaults& extra);

// The faults as --fault takes them, e.g. "write:5", "stall:40:2000".
std::vector<std::string> FaultTexts(const EmulatedFaults& faults);

// Which faults a command's help shows.
enum class FaultScope {
    kUpdate,    // every kind the product has
    kLookOnly,  // a command that flashes nothing and asks for no bootloader
};

// The table of fault kinds in --help.
std::string FaultHelp(const FaultLimits& limits, FaultScope scope);

}  // namespace updater::cli
