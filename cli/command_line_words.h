// What the words of a command line are, read before CLI11 parses them:
// CLI11 gives an option that takes a value the next word whatever it is, so
// `--trace list` would trace into a file named "list" and `--trace --json`
// into one named "--json".
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace updater::cli {

struct CommandLineWords {
    // Why a value given as the next word was not taken: it looks like an
    // option, or it is a command's name. Empty when every value is plain.
    std::string problem;
    // The command the line names; empty when none.
    std::string command;
    // --json is given as an option (not as a value, not after `--`).
    bool json = false;
};

// `app` holds the options and the commands (its subcommands). A value
// written with `=` (`--trace=list`) is the user's own choice and is taken;
// a number (`--wait -1`) is a value, for its option to judge. Nothing after
// `--` is an option.
CommandLineWords ReadCommandLineWords(const CLI::App& app, int argc, char** argv);

}  // namespace updater::cli
