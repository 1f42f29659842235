// One command of the command line (update, list, ...): its options, its
// help, its own usage rules and its run. The programs take their commands
// from one table (command_table.h); adding a command is a unit like
// update_command.cpp and one row there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli_options.h"
#include "cli/product.h"
#include "cli/bootloader_seen.h"
#include "common/stop_signal.h"

namespace CLI {
class App;
}

namespace updater::cli {

class DeviceSession;
class Interruptions;
class GivenOptions;

// What a command's run works with.
struct CommandRun {
    const ProgramInfo& program;
    const Product& product;
    const Options& options;
    DeviceSession& session;
    Interruptions& interruptions;
    StopSignal& stop;  // an interruption's request to stop the update
    // Whoever sets it first prints the run's result: the command at its end,
    // or an interruption that ends the program before flashing.
    std::atomic<bool>& resultClaimed;
    // What that interruption can tell of the run.
    BootloaderSeen& bootloaderSeen;
};

// When a run began: the wall clock for its record, the steady one for how
// long it took.
struct RunStart {
    std::chrono::system_clock::time_point at = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    std::chrono::milliseconds Took() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steady);
    }
};

// What an interruption before flashing knows of the run it ends, on the
// interruption's own thread.
struct InterruptedRun {
    const ProgramInfo& program;
    const Product& product;
    const Options& options;
    int exitStatus;  // 128 + the signal's number
    // A device running its firmware was asked into its bootloader (it stays there).
    bool enteredBootloader;
    // The bootloader, once it has reported its release.
    std::optional<BootloaderSeen::Seen> bootloader;
    std::string text;  // what the interruption says on standard error
    RunStart started;
};

struct Command {
    const char* name;
    const char* summary;  // its line in the program's --help
    void (*addOptions)(CLI::App& app, GivenOptions& given, const ProgramInfo& program);
    // The help after its options: its faults and exit statuses.
    std::string (*footer)(const ProgramInfo& program);
    // Options it refuses, checked before their values are read; and faults
    // it refuses, once they are. Empty when all is well; either may be null.
    std::string (*refuseOptions)(const GivenOptions& given);
    std::string (*refuseFaults)(const EmulatedFaults& faults);
    int (*run)(CommandRun& run);
    // After an interruption before flashing has said why on standard error:
    // the command's own JSON, and what it keeps of the run. Null: the JSON
    // every command prints then, and nothing kept.
    void (*interruptedBeforeFlashing)(const InterruptedRun& run) = nullptr;
};

}  // namespace updater::cli
