// One command of the command line (update, list, ...): its options, its
// help, its own usage rules and its run. The programs take their commands
// from one table (command_table.h); adding a command is a unit like
// update_command.cpp and one row there.
#pragma once

#include <atomic>
#include <string>

#include "cli/cli_options.h"
#include "cli/product.h"
#include "cli/release_seen.h"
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
    ReleaseSeen& releaseSeen;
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
};

}  // namespace updater::cli
