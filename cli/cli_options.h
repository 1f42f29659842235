// The command line of the *_updater_cli programs: the options every command
// may be given, parsed through the command table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/product.h"
#include "device/wire_trace.h"
#include "emulated/emulated_device.h"
#include "emulated/emulated_state.h"

namespace updater::cli {

struct Command;

// The longest --wait: a day is more than any person or script waits for a
// device, and the deadline stays far from any overflow.
inline constexpr double kMaxWaitSeconds = 86400;

// --emulate-state: the file the emulated device is kept in between runs, and
// the device it held (none when there was no file: a fresh device).
struct EmulatedStateFile {
    std::string path;
    EmulatedStateOwner owner;
    std::optional<EmulatedState> saved;
    // Held for the whole run: a second run on the same file is refused.
    std::shared_ptr<EmulatedStateLock> lock;
};

// The most devices `update --all` flashes at once unless --jobs says.
inline constexpr unsigned kDefaultJobs = 4;
inline constexpr unsigned kMaxJobs = 64;

// --fault KIND:N@DEVICE: a fault of one emulated device alone, by its index
// on the bus.
struct AimedFaults {
    EmulatedFaults faults;
    std::optional<std::uint8_t> identityByte;
};

struct Options {
    const Command* command = nullptr;
    bool listAll = false;
    bool allowDowngrade = false;
    double waitSeconds = 0;
    bool json = false;
    // --trace: already open, so that a file that can't be written is a
    // usage error before any device is touched.
    std::shared_ptr<WireTrace> trace;
    bool emulate = false;
    bool emulateApplicationMode = false;
    std::optional<std::uint32_t> deviceRelease;  // a fresh emulated device's
    std::optional<EmulatedStateFile> emulateState;
    EmulatedFaults faults;
    std::optional<std::uint8_t> identityByte;
    std::optional<std::uint32_t> historyLimit;  // history --limit
    std::optional<std::string> devicePath;       // update --device: the bootloader chosen
    bool all = false;                            // update --all: every device present
    unsigned jobs = kDefaultJobs;                // update --jobs: at most this many at once
    std::map<std::size_t, AimedFaults> aimedFaults;  // by the emulated device's index

    bool Emulated() const { return emulate || emulateApplicationMode; }
};

// Parses argv against `commands`, the first of which runs when none is
// named. Returns the options, or an exit status to end with at once (help,
// version, usage error), having printed what the user needs: with --json, a
// usage error is also one JSON object on standard output.
struct ParseResult {
    std::optional<Options> options;
    int exitStatus = 0;
};
ParseResult ParseCommandLine(const ProgramInfo& program, std::span<const Command> commands, int argc, char** argv);

}  // namespace updater::cli
