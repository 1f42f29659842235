#include "cli/cli_options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/command.h"
#include "cli/command_line_words.h"
#include "cli/exit_codes.h"
#include "cli/fault_option.h"
#include "cli/json_output.h"
#include "cli/option_table.h"
#include "cli/run_notices.h"
#include "common/parse_number.h"

#ifndef UPDATER_VERSION
#define UPDATER_VERSION "0.0.0"
#endif

namespace updater::cli {

void AddDeviceOptions(CLI::App& app, OptionTable& table, const ProgramInfo& program) {
    table.Flag(app, "--json", "Print one JSON object on standard output instead of text");
    table.Option(app, "--trace", "Write every report exchanged to FILE, a line at a time")->type_name("FILE");
    table.Flag(app, "--emulate", "Use the built-in emulated device instead of the system's HID devices");
    if (program.hasBootloaderEntry)
        table.Flag(app, "--emulate-app", "Like --emulate, but the emulated receiver starts in application mode");
    table.Option(app, "--emulate-state",
                 "Keep the emulated device in FILE between runs (its flash, release, mode and finish): a kept "
                 "device comes back as it was left; a missing FILE is a fresh device")
        ->type_name("FILE");
    table.Option(app, "--device-release",
                 "Release of the image the emulated device holds (default: one below the packaged release)")
        ->type_name("0xNNNN");
    table.Option(app, "--fault", "Make the emulated device fail (see Faults below); repeatable, every fault given applies")
        ->type_name("KIND:N")
        ->take_all();
}

void AddUpdateOptions(CLI::App& app, OptionTable& table, bool shown) {
    const std::string group = shown ? "Options" : "";
    table.Flag(app, "--allow-downgrade", "Install the packaged release even if the device has a newer one")
        ->group(group);
    table.Option(app, "--wait", "Wait up to SECONDS (0 to 86400, a day) for the device, searching once a second")
        ->type_name("SECONDS")
        ->group(group);
    table.Option(app, "--device",
                 "Update the bootloader at PATH, as list shows it; needed when several are present")
        ->type_name("PATH")
        ->group(group);
}

namespace {

// Why `text` is no --wait; empty when it is one, and `seconds` holds it.
// Plain decimal only ("30", "2.5"): the fixed format takes no hex, exponent,
// sign or space, as strtod would.
std::string WaitProblem(const std::string& text, double& seconds) {
    const std::string problem = "--wait takes seconds from 0 to 86400 (a day), e.g. 30; not '" + text + "'";
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < 0 || value > kMaxWaitSeconds)
        return problem;
    seconds = value == 0 ? 0 : value;  // no -0
    return {};
}

// --help and --version: their text is all they do, so text that could not be
// written (a full disk) fails them. `errno` is as the failed write left it.
int HelpOrVersionWritten(const ProgramInfo& program) {
    if (!StandardOutputFailed()) return kExitOk;
    const int error = errno;
    std::cerr << program.name << ": the text could not be written to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return kExitTextNotWritten;
}

// A named pipe (or a socket) would hold the program at the trace file's
// open until someone reads it: refused before opening. Anything else is for
// the open to judge.
std::string TraceFileProblem(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) return {};
    const char* kind = std::filesystem::is_fifo(status)     ? "a named pipe"
                       : std::filesystem::is_socket(status) ? "a socket"
                                                            : nullptr;
    return kind ? "--trace '" + path + "': " + kind + "; give a regular file or a terminal" : std::string();
}

std::string ReleaseProblem(const std::string& text, std::uint32_t& value) {
    if (ParseUnsigned(text, 0xFFFF, value)) return {};
    const std::string hint = LeadingZeroHint(text);
    return "--device-release " + (hint.empty() ? text + ": a 16-bit release, e.g. 0x0115" : hint);
}

}  // namespace

ParseResult ParseCommandLine(const ProgramInfo& program, std::span<const Command> commands, int argc, char** argv) {
    Options options;
    OptionTable table;
    const Command& defaultCommand = commands.front();
    CLI::App app(program.description, program.name);
    // The second line says where the notices of the libraries built in are,
    // the same text on every system.
    app.set_version_flag("--version", std::string(program.name) + " " UPDATER_VERSION
                                          "\nThird-party notices: THIRD-PARTY-NOTICES.txt beside the program (Windows),"
                                          " /usr/share/doc/controller-updater*/copyright (Debian package)");
    app.require_subcommand(0, 1);
    app.footer("With no command, " + std::string(defaultCommand.name) + " runs.\n\n" + defaultCommand.footer(program));

    std::vector<std::pair<const Command*, CLI::App*>> named;
    for (const Command& command : commands) {
        auto* sub = app.add_subcommand(command.name, command.summary);
        sub->footer(command.footer(program));
        named.emplace_back(&command, sub);
    }
    defaultCommand.addOptions(app, table, program);
    for (const auto& [command, sub] : named) command->addOptions(*sub, table, program);

    auto chosen = [&] {
        for (const auto& [command, sub] : named)
            if (sub->parsed()) return command;
        return &defaultCommand;
    };
    const CommandLineWords words = ReadCommandLineWords(app, argc, argv);
    const std::string commandNamed = words.command.empty() ? defaultCommand.name : words.command;
    auto usage = [&](const std::string& message) {
        std::cerr << program.name << ": " << message << "\nRun with --help for more information.\n";
        if (words.json) PrintJson(UsageErrorJson(commandNamed, program.product, message));
        return ParseResult{std::nullopt, kExitUsage};
    };
    if (!words.problem.empty()) return usage(words.problem);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        errno = 0;
        if (app.exit(e) == 0) return {std::nullopt, HelpOrVersionWritten(program)};
        if (words.json) PrintJson(UsageErrorJson(commandNamed, program.product, e.what()));
        return {std::nullopt, kExitUsage};
    }

    options.command = chosen();
    options.json = table.Count("--json") > 0;
    options.listAll = table.Count("--all") > 0;
    options.allowDowngrade = table.Count("--allow-downgrade") > 0;
    options.emulate = table.Count("--emulate") > 0;
    options.emulateApplicationMode = table.Count("--emulate-app") > 0;

    for (const char* single : {"--wait", "--trace", "--device-release", "--emulate-state", "--limit", "--device"})
        if (table.Count(single) > 1) return usage(std::string(single) + " is given more than once");
    if (options.command->refuseOptions)
        if (const std::string refused = options.command->refuseOptions(table); !refused.empty()) return usage(refused);
    if (options.emulate && options.emulateApplicationMode) return usage("--emulate and --emulate-app exclude each other");

    if (table.Count("--wait") > 0)
        if (const std::string problem = WaitProblem(table.Values("--wait").front(), options.waitSeconds);
            !problem.empty())
            return usage(problem);

    if (table.Count("--device") > 0) {
        options.devicePath = table.Values("--device").front();
        if (options.devicePath->empty()) return usage("--device takes the PATH of a bootloader, as list shows it");
        // It chooses among bootloaders present; the emulated receiver that
        // runs its firmware has none until it is switched.
        if (options.emulateApplicationMode)
            return usage("--device chooses a bootloader that is present; with --emulate-app the receiver runs its "
                         "firmware");
    }

    if (table.Count("--limit") > 0) {
        std::uint32_t limit = 0;
        const std::string text = table.Values("--limit").front();
        if (!ParseUnsigned(text, UINT32_MAX, limit) || limit == 0) return usage("--limit takes a number from 1, not '" + text + "'");
        options.historyLimit = limit;
    }

    const std::string orEmulateApp = program.hasBootloaderEntry ? " or --emulate-app" : "";
    if (!options.Emulated() && (table.Count("--device-release") > 0 || table.Count("--fault") > 0))
        return usage("--device-release and --fault need --emulate" + orEmulateApp);
    if (!options.Emulated() && table.Count("--emulate-state") > 0)
        return usage("--emulate-state needs --emulate" + orEmulateApp);
    if (table.Count("--emulate-state") > 0) {
        EmulatedStateFile state{table.Values("--emulate-state").front(),
                                {program.product, program.blockCount, program.hasBootloaderEntry},
                                std::nullopt};
        LoadedEmulatedState loaded = LoadEmulatedState(state.path, state.owner);
        if (!loaded.problem.empty()) return usage("--emulate-state '" + state.path + "': " + loaded.problem);
        state.saved = std::move(loaded.state);
        options.emulateState = std::move(state);
    }
    if (table.Count("--device-release") > 0) {
        std::uint32_t value = 0;
        if (const std::string problem = ReleaseProblem(table.Values("--device-release").front(), value);
            !problem.empty())
            return usage(problem);
        options.deviceRelease = value;
    }
    const FaultLimits limits{program.blockCount, program.hasBootloaderEntry};
    for (const auto& faultText : table.Values("--fault")) {
        std::string error;
        if (!ApplyFault(faultText, limits, options.faults, options.identityByte, error)) return usage(error);
    }
    if (options.command->refuseFaults)
        if (const std::string refused = options.command->refuseFaults(options.faults); !refused.empty())
            return usage(refused);

    // Last, so that no other mistake leaves an emptied trace file behind.
    if (table.Count("--trace") > 0) {
        const std::string path = table.Values("--trace").front();
        if (const std::string problem = TraceFileProblem(path); !problem.empty()) return usage(problem);
        auto trace = std::make_shared<WireTrace>(nullptr, 0);  // only the file reads it
        std::string reason;
        if (!trace->OpenFile(path, reason)) return usage("--trace '" + path + "': " + reason);
        options.trace = std::move(trace);
    }
    return {options, kExitOk};
}

}  // namespace updater::cli
