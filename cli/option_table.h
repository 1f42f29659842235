// The options of the command line as CLI11 holds them. The same option may
// be given before the command and after it: every option is added to each
// command that takes it, and read from all of them.
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

#include "cli/product.h"

namespace updater::cli {

class OptionTable {
public:
    // Flags and options without a variable take their help as a const
    // string lvalue.
    CLI::Option* Flag(CLI::App& app, const std::string& name, const std::string& help) {
        return Add(name, app.add_flag(name, help));
    }
    CLI::Option* Option(CLI::App& app, const std::string& name, const std::string& help) {
        return Add(name, app.add_option(name, help));
    }
    std::size_t Count(const std::string& name) const {
        std::size_t count = 0;
        for (const auto* option : Find(name)) count += option->count();
        return count;
    }
    std::vector<std::string> Values(const std::string& name) const {
        std::vector<std::string> values;
        for (const auto* option : Find(name))
            for (const auto& value : option->results()) values.push_back(value);
        return values;
    }

private:
    // By the name given: CLI::Option::get_name() is empty for hidden options.
    CLI::Option* Add(const std::string& name, CLI::Option* option) {
        m_options[name].push_back(option);
        return option;
    }
    std::vector<CLI::Option*> Find(const std::string& name) const {
        auto found = m_options.find(name);
        return found == m_options.end() ? std::vector<CLI::Option*>{} : found->second;
    }
    std::map<std::string, std::vector<CLI::Option*>> m_options;
};

// The options that reach a device, for every command.
void AddDeviceOptions(CLI::App& app, OptionTable& table, const ProgramInfo& program);

// The options of an update. `shown` false: a command that looks only takes
// them to refuse them with a reason.
void AddUpdateOptions(CLI::App& app, OptionTable& table, bool shown);

}  // namespace updater::cli
