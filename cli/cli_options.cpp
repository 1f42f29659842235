#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>

#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "common/parse_number.h"

#ifndef UPDATER_VERSION
#define UPDATER_VERSION "0.0.0"
#endif

namespace updater::cli {

namespace {

// What `number`, typed after `prefix`, must be (`expected`), or the
// leading-zero hint when that is what is wrong with it.
std::string NumberError(const std::string& prefix, const std::string& number, const std::string& expected) {
    const std::string hint = LeadingZeroHint(number);
    return hint.empty() ? prefix + number + ": " + expected : prefix + hint;
}

bool ParseCount(const std::string& text, std::uint32_t low, std::uint32_t high, std::uint32_t& value) {
    return ParseUnsigned(text, high, value) && value >= low;
}

// The same option may be given before the subcommand and after it: every
// option is added to each command that takes it, and read from all of them.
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

// The options that reach a device, for update and list alike.
void AddDeviceOptions(CLI::App& app, OptionTable& table, const ProgramInfo& program) {
    table.Flag(app, "--json", "Print one JSON object on standard output instead of text");
    table.Option(app, "--trace", "Write every report exchanged to FILE, a line at a time")->type_name("FILE");
    table.Flag(app, "--emulate", "Use the built-in emulated device instead of the system's HID devices");
    if (program.hasBootloaderEntry)
        table.Flag(app, "--emulate-app", "Like --emulate, but the emulated receiver starts in application mode");
    table.Option(app, "--device-release",
                 "Release of the image the emulated device holds (default: one below the packaged release)")
        ->type_name("0xNNNN");
    table.Option(app, "--fault", "Make the emulated device fail (see Faults below); repeatable, every fault given applies")
        ->type_name("KIND:N")
        ->take_all();
}

// The options of an update. `shown` false: list takes them only to refuse
// them with a reason.
void AddUpdateOptions(CLI::App& app, OptionTable& table, bool shown) {
    const std::string group = shown ? "Options" : "";
    table.Flag(app, "--allow-downgrade", "Install the packaged release even if the device has a newer one")
        ->group(group);
    table.Option(app, "--wait", "Wait up to SECONDS (0 to 86400, a day) for the device, searching once a second")
        ->type_name("SECONDS")
        ->group(group);
}

// Why `text` is no --wait; empty when it is one, and `seconds` holds it.
std::string WaitProblem(const std::string& text, double& seconds) {
    const std::string problem = "--wait takes seconds from 0 to 86400 (a day), e.g. 30; not '" + text + "'";
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return problem;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 || value > kMaxWaitSeconds)
        return problem;
    seconds = value == 0 ? 0 : value;  // no -0
    return {};
}

bool JsonAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--json") return true;
    return false;
}

}  // namespace

bool ApplyFault(const std::string& faultText, const FaultLimits& limits, EmulatedFaults& faults,
                std::optional<std::uint8_t>& identity, std::string& error) {
    const auto colon = faultText.find(':');
    if (colon == std::string::npos) {
        error = "--fault " + faultText + ": write KIND:N, e.g. write:5";
        return false;
    }
    const std::string kind = faultText.substr(0, colon);
    const std::string argument = faultText.substr(colon + 1);
    const std::string prefix = "--fault " + kind + ":";
    std::uint32_t n = 0;

    std::set<std::uint32_t>* counted = kind == "write"    ? &faults.failWriteAt
                                       : kind == "read"   ? &faults.failReadAt
                                       : kind == "silent" ? &faults.silentReadAt
                                       : kind == "unplug" ? &faults.unplugBeforeWrite
                                       : kind == "entry" && limits.bootloaderEntry ? &faults.ignoredEntryRequests
                                                                                   : nullptr;
    if (counted) {
        if (!ParseCount(argument, 1, 0xFFFFFFFF, n)) {
            error = NumberError(prefix, argument, "N is a count from 1");
            return false;
        }
        counted->insert(n);
        return true;
    }
    if (kind == "checksum") {
        const std::string range = "B is a block number, counted from 0: 0 to " + std::to_string(limits.blockCount - 1);
        if (limits.blockCount == 0 || !ParseCount(argument, 0, limits.blockCount - 1, n)) {
            error = NumberError(prefix, argument, range);
            return false;
        }
        faults.wrongChecksumBlock.insert(n);
        return true;
    }
    if (kind == "identity") {
        if (!ParseCount(argument, 0, 0xFF, n)) {
            error = NumberError(prefix, argument, "BYTE is a byte, 0 to 0xFF");
            return false;
        }
        if (identity && *identity != n) {
            error = "--fault " + faultText + ": the device has one identity byte; identity is given twice";
            return false;
        }
        identity = static_cast<std::uint8_t>(n);
        return true;
    }
    if (kind == "stall") {
        const auto second = argument.find(':');
        std::uint32_t ms = 0;
        if (second == std::string::npos) {
            error = "--fault " + faultText + ": write stall:N:MS, e.g. stall:40:2000";
            return false;
        }
        const std::string count = argument.substr(0, second);
        const std::string duration = argument.substr(second + 1);
        if (!ParseCount(count, 1, 0xFFFFFFFF, n)) {
            error = NumberError(prefix, count, "N is a count from 1");
            return false;
        }
        if (!ParseCount(duration, 1, kMaxStallMs, ms)) {
            error = NumberError(prefix + count + ":", duration,
                                "MS is a number of milliseconds from 1 to " + std::to_string(kMaxStallMs));
            return false;
        }
        faults.stalls.insert({n, ms});
        return true;
    }
    error = "--fault " + faultText + ": KIND is one of write, read, silent, unplug, stall, checksum, identity" +
            (limits.bootloaderEntry ? ", entry" : "");
    return false;
}

std::vector<std::string> FaultTexts(const EmulatedFaults& faults) {
    std::vector<std::string> texts;
    auto add = [&](const char* kind, const std::set<std::uint32_t>& points) {
        for (auto n : points) texts.push_back(std::string(kind) + ":" + std::to_string(n));
    };
    add("write", faults.failWriteAt);
    add("read", faults.failReadAt);
    add("silent", faults.silentReadAt);
    add("unplug", faults.unplugBeforeWrite);
    for (const auto& stall : faults.stalls)
        texts.push_back("stall:" + std::to_string(stall.beforeOutputReport) + ":" + std::to_string(stall.ms));
    add("checksum", faults.wrongChecksumBlock);
    add("entry", faults.ignoredEntryRequests);
    return texts;
}

std::string FaultHelp(const FaultLimits& limits, bool list) {
    std::string help = std::string("Faults (--fault KIND:N, with --emulate") +
                       (limits.bootloaderEntry ? " or --emulate-app" : "") + "; counts start at 1):\n" +
        "  write:N        the N-th output report fails\n"
        "  read:N         the N-th read fails\n"
        "  silent:N       the N-th read is never answered\n"
        "  unplug:N       the device is removed before the N-th output report\n"
        "  stall:N:MS     the device pauses MS milliseconds (1 to " + std::to_string(kMaxStallMs) +
        ") before taking the N-th output report\n";
    if (!list)
        help += "  checksum:B     block B reports a wrong checksum; blocks count from 0: 0 to " +
                std::to_string(limits.blockCount == 0 ? 0 : limits.blockCount - 1) + "\n";
    help += "  identity:BYTE  the device reports that identity byte\n";
    if (limits.bootloaderEntry && !list)
        help += "  entry:N        the receiver ignores its first N requests to enter the bootloader\n";
    return help + "A fault that did not fire is named on standard error after the run.\n";
}

ParseResult ParseCommandLine(const ProgramInfo& program, int argc, char** argv) {
    Options options;
    OptionTable table;
    CLI::App app(program.description, program.name);
    app.set_version_flag("--version", std::string(program.name) + " " UPDATER_VERSION);
    app.require_subcommand(0, 1);
    const FaultLimits limits{program.blockCount, program.hasBootloaderEntry};
    app.footer("With no command, update runs.\n\n" + FaultHelp(limits, false) + "\n" +
               ExitStatusHelp(program.hasBootloaderEntry, false));

    auto* update = app.add_subcommand("update", "Find the device, flash the packaged firmware and verify it (default)");
    update->footer(FaultHelp(limits, false) + "\n" + ExitStatusHelp(program.hasBootloaderEntry, false));
    auto* list = app.add_subcommand("list", "Show the devices of this product that are present");
    list->footer(FaultHelp(limits, true) + "\n" + ExitStatusHelp(program.hasBootloaderEntry, true));
    for (CLI::App* command : {&app, update}) {
        AddUpdateOptions(*command, table, true);
        AddDeviceOptions(*command, table, program);
    }
    AddDeviceOptions(*list, table, program);
    AddUpdateOptions(*list, table, false);
    table.Flag(*list, "--all", "Also show every HID interface examined, with its ids");

    const bool json = JsonAsked(argc, argv);
    auto usage = [&](const std::string& message) {
        std::cerr << program.name << ": " << message << "\nRun with --help for more information.\n";
        if (json) PrintJson(UsageErrorJson(list->parsed() ? "list" : "update", program.product, message));
        return ParseResult{std::nullopt, kExitUsage};
    };

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (app.exit(e) == 0) return {std::nullopt, kExitOk};  // help or version, already printed
        if (json) PrintJson(UsageErrorJson(list->parsed() ? "list" : "update", program.product, e.what()));
        return {std::nullopt, kExitUsage};
    }

    options.command = list->parsed() ? Command::kList : Command::kUpdate;
    options.json = table.Count("--json") > 0;
    options.listAll = table.Count("--all") > 0;
    options.allowDowngrade = table.Count("--allow-downgrade") > 0;
    options.emulate = table.Count("--emulate") > 0;
    options.emulateApplicationMode = table.Count("--emulate-app") > 0;

    for (const char* single : {"--wait", "--trace", "--device-release"})
        if (table.Count(single) > 1) return usage(std::string(single) + " is given more than once");
    if (options.command == Command::kList) {
        if (options.allowDowngrade) return usage("--allow-downgrade applies to update only; list installs nothing");
        if (table.Count("--wait") > 0) return usage("--wait applies to update only; list looks once");
    }
    if (options.emulate && options.emulateApplicationMode) return usage("--emulate and --emulate-app exclude each other");

    if (table.Count("--wait") > 0) {
        const std::string problem = WaitProblem(table.Values("--wait").front(), options.waitSeconds);
        if (!problem.empty()) return usage(problem);
        options.waitGiven = true;
    }

    const bool emulated = options.emulate || options.emulateApplicationMode;
    if (!emulated && (table.Count("--device-release") > 0 || table.Count("--fault") > 0))
        return usage("--device-release and --fault need --emulate" +
                     std::string(program.hasBootloaderEntry ? " or --emulate-app" : ""));
    if (table.Count("--device-release") > 0) {
        const std::string text = table.Values("--device-release").front();
        std::uint32_t value = 0;
        if (!ParseUnsigned(text, 0xFFFF, value))
            return usage(NumberError("--device-release ", text, "a 16-bit release, e.g. 0x0115"));
        options.deviceRelease = value;
    }
    for (const auto& faultText : table.Values("--fault")) {
        std::string error;
        if (!ApplyFault(faultText, limits, options.faults, options.identityByte, error)) return usage(error);
    }
    if (options.command == Command::kList &&
        (!options.faults.wrongChecksumBlock.empty() || !options.faults.ignoredEntryRequests.empty()))
        return usage("list flashes nothing and asks for no bootloader: checksum and entry faults apply to update only");

    // Last, so that no other mistake leaves an emptied trace file behind.
    if (table.Count("--trace") > 0) {
        const std::string path = table.Values("--trace").front();
        auto trace = std::make_shared<WireTrace>();
        std::string reason;
        if (!trace->OpenFile(path, reason)) return usage("--trace '" + path + "': " + reason);
        options.trace = std::move(trace);
    }
    return {options, kExitOk};
}

}  // namespace updater::cli
