// The command line of the *_updater_cli programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulated/emulated_device.h"

namespace updater::cli {

enum class Command { kUpdate, kList };

struct Options {
    Command command = Command::kUpdate;
    bool listAll = false;
    bool allowDowngrade = false;
    double waitSeconds = 0;
    bool waitGiven = false;
    bool json = false;
    std::string traceFile;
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
};

// Parses argv. Returns the options, or an exit status to end with at once
// (help, version, usage error), having printed what the user needs.
struct ParseResult {
    std::optional<Options> options;
    int exitStatus = 0;
};
ParseResult ParseCommandLine(const ProgramInfo& program, int argc, char** argv);

// "KIND:N" of --fault into `faults` (or the identity byte); false if malformed.
bool ApplyFault(const std::string& faultText, EmulatedFaults& faults, std::optional<std::uint8_t>& identity,
                std::string& error);

}  // namespace updater::cli
