// What was given for each option, as CLI11 gathers it. An option may be
// written before the command or after it (`--json list`, `list --json`), and
// each command shows its own options in its --help, so an option is
// registered on the program and on every command that takes it; whichever
// of them CLI11 fills, its words land in one place here, in the order given.
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

#include "cli/product.h"

namespace updater::cli {

class GivenOptions {
public:
    // Flags and options without a variable take their help as a const
    // string lvalue.
    CLI::Option* Flag(CLI::App& app, const std::string& name, const std::string& help) {
        return Gathered(name, app.add_flag(name, help));
    }
    CLI::Option* Option(CLI::App& app, const std::string& name, const std::string& help) {
        return Gathered(name, app.add_option(name, help));
    }
    std::size_t Count(const std::string& name) const { return Values(name).size(); }
    bool Given(const std::string& name) const { return Count(name) > 0; }
    // Every word given to the option, wherever it was written.
    const std::vector<std::string>& Values(const std::string& name) const {
        static const std::vector<std::string> none;
        const auto found = m_values.find(name);
        return found == m_values.end() ? none : found->second;
    }

private:
    // By the name given: CLI::Option::get_name() is empty for hidden options.
    CLI::Option* Gathered(const std::string& name, CLI::Option* option) {
        return option->each([this, name](const std::string& value) { m_values[name].push_back(value); });
    }
    std::map<std::string, std::vector<std::string>> m_values;
};

// The options that reach a device, for every command.
void AddDeviceOptions(CLI::App& app, GivenOptions& given, const ProgramInfo& program);

// The options of an update. `shown` false: a command that looks only takes
// them to refuse them with a reason.
void AddUpdateOptions(CLI::App& app, GivenOptions& given, bool shown);

}  // namespace updater::cli
