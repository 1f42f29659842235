// The command line of the *_updater_cli programs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/wire_trace.h"
#include "emulated/emulated_device.h"

namespace updater::cli {

enum class Command { kUpdate, kList };

// The longest --wait: a day is more than any person or script waits for a
// device, and the deadline stays far from any overflow.
inline constexpr double kMaxWaitSeconds = 86400;
// The longest pause of one stall fault: ten minutes.
inline constexpr std::uint32_t kMaxStallMs = 600000;

struct Options {
    Command command = Command::kUpdate;
    bool listAll = false;
    bool allowDowngrade = false;
    double waitSeconds = 0;
    bool waitGiven = false;
    bool json = false;
    // --trace: already open, so that a file that can't be written is a
    // usage error before any device is touched.
    std::shared_ptr<WireTrace> trace;
    bool emulate = false;
    bool emulateApplicationMode = false;
    std::optional<std::uint32_t> deviceRelease;
    EmulatedFaults faults;
    std::optional<std::uint8_t> identityByte;
};

struct ProgramInfo {
    std::string name;         // e.g. "receiver_updater_cli"
    std::string description;  // one line
    bool hasBootloaderEntry = false;
    std::string product;           // the profile's name, e.g. "receiver"
    std::uint32_t blockCount = 0;  // blocks of its firmware: the range of checksum:B
};

// Parses argv. Returns the options, or an exit status to end with at once
// (help, version, usage error), having printed what the user needs: with
// --json, a usage error is also one JSON object on standard output.
struct ParseResult {
    std::optional<Options> options;
    int exitStatus = 0;
};
ParseResult ParseCommandLine(const ProgramInfo& program, int argc, char** argv);

// What the product's emulated device can be made to do.
struct FaultLimits {
    std::uint32_t blockCount = 0;
    bool bootloaderEntry = false;  // entry:N applies
};

// Adds the fault of one "--fault KIND:N" to `faults` (or sets the identity
// byte); false with a one-line reason if it is malformed or out of range.
bool ApplyFault(const std::string& faultText, const FaultLimits& limits, EmulatedFaults& faults,
                std::optional<std::uint8_t>& identity, std::string& error);

// The faults as --fault takes them, e.g. "write:5", "stall:40:2000".
std::vector<std::string> FaultTexts(const EmulatedFaults& faults);

// The table of fault kinds in --help, for a product and a command.
std::string FaultHelp(const FaultLimits& limits, bool list);

}  // namespace updater::cli
