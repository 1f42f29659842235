#include "cli/command_line_words.h"

#include <CLI/CLI.hpp>

#include <cctype>

namespace updater::cli {

namespace {

constexpr const char* kEndOfOptions = "--";

// The option named `word` ("--trace") of the program or of any command.
const CLI::Option* FindOption(const CLI::App& app, const std::string& word) {
    if (const CLI::Option* option = app.get_option_no_throw(word)) return option;
    for (const CLI::App* command : app.get_subcommands({}))
        if (const CLI::Option* option = command->get_option_no_throw(word)) return option;
    return nullptr;
}

bool IsCommand(const CLI::App& app, const std::string& word) {
    for (const CLI::App* command : app.get_subcommands({}))
        if (command->get_name() == word) return true;
    return false;
}

// "-1" and "-.5" are numbers, however wrong as values; "-x", "--json" and
// "-" are not.
bool LooksLikeOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return word == "-";
    return !(std::isdigit(static_cast<unsigned char>(word[1])) || word[1] == '.');
}

// `option` (as written) was followed by `value`, which is not one.
std::string NotAValue(const std::string& option, const CLI::Option& taken, const std::string& value,
                      const char* what) {
    std::string problem = option + " takes " + taken.get_type_name() + "; '" + value + "' " + what;
    if (taken.get_type_name() == "FILE") problem += " (write " + option + "=./" + value + " to mean the file)";
    return problem;
}

}  // namespace

CommandLineWords ReadCommandLineWords(const CLI::App& app, int argc, char** argv) {
    CommandLineWords words;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // CLI11 still takes a command's name after `--`, as an operand.
        if (words.command.empty() && IsCommand(app, word)) words.command = word;
        if (optionsEnded || word.rfind("-", 0) != 0) continue;
        if (word == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (word == "--json") words.json = true;
        const CLI::Option* option = FindOption(app, word);
        if (!option || option->get_expected_min() < 1 || i + 1 >= argc) continue;
        const std::string value = argv[i + 1];
        const char* notAValue = LooksLikeOption(value) ? "looks like an option"
                                : IsCommand(app, value) ? "is a command"
                                                        : nullptr;
        // A word that is no value is read next as what it is.
        if (!notAValue) {
            ++i;
        } else if (words.problem.empty()) {
            words.problem = NotAValue(word, *option, value, notAValue);
        }
    }
    return words;
}

}  // namespace updater::cli
