#include "cli/cli_options.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "cli/command.h"
#include "cli/command_line_words.h"
#include "cli/exit_codes.h"
#include "cli/fault_option.h"
#include "device/device_name.h"
#include "cli/json_output.h"
#include "cli/given_options.h"
#include "cli/run_notices.h"
#include "cli/standard_streams.h"
#include "cli/unexpected_words.h"
#include "common/parse_number.h"

#ifndef UPDATER_VERSION
// Must be a string literal when the build defines it: --version joins it to another literal at
// compile time.
#define UPDATER_VERSION "0.0.0"
#endif

namespace updater::cli {

void AddDeviceOptions(CLI::App& app, GivenOptions& given, const ProgramInfo& program) {
    given.Flag(app, "--json", "Print one JSON object on standard output instead of text");
    given.Option(app, "--trace", "Write every report exchanged to FILE, a line at a time")->type_name("FILE");
    given.Flag(app, "--emulate", "Use the built-in emulated device instead of the system's HID devices");
    if (program.hasBootloaderEntry)
        given.Flag(app, "--emulate-app", "Like --emulate, but the emulated receiver starts in application mode");
    given.Option(app, "--emulate-state",
                 "Keep the emulated device in FILE between runs (its flash, release, mode and finish): a kept "
                 "device comes back as it was left; a missing FILE is a fresh device")
        ->type_name("FILE");
    given.Option(app, "--device-release",
                 "Release of the image the emulated device holds (default: one below the packaged release)")
        ->type_name("0xNNNN");
    given.Option(app, "--fault", "Make the emulated device fail (see Faults below); repeatable, every fault given applies")
        ->type_name("KIND:N")
        ->take_all();
}

void AddUpdateOptions(CLI::App& app, GivenOptions& given, bool shown) {
    const std::string group = shown ? "Options" : "";
    given.Flag(app, "--allow-downgrade", "Install the packaged release even if the device has a newer one")
        ->group(group);
    given.Option(app, "--wait", "Wait up to SECONDS (0 to 86400, a day) for the device, searching once a second")
        ->type_name("SECONDS")
        ->group(group);
    given.Option(app, "--device",
                 "Update the device NAME, as list shows it: where it is plugged in (usb:1-2), which stays across a "
                 "replug into the same port, or the bootloader's node path; needed when several are present")
        ->type_name("NAME")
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
    // Each test catches something from_chars lets through: "1e3" and "30s" stop before the end,
    // "inf" is not finite, "-5" is below 0. `seconds` is left as it was on a refusal.
    if (error != std::errc() || stop != end || !std::isfinite(value) || value < 0 || value > kMaxWaitSeconds)
        return problem;
    // "-0" passes the range test, as -0.0 is not less than 0, and is stored as plain 0.
    seconds = value == 0 ? 0 : value;  // no -0
    return {};
}

// --help and --version: their text is all they do, so text that could not be
// written (a full disk) fails them. `errno` is as the failed write left it.
int HelpOrVersionWritten(const ProgramInfo& program) {
    if (!StandardOutputFailed()) return kExitOk;
    const int error = errno;
    WriteToStandardError(program.name + ": the text could not be written to standard output" +
                         (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + "\n");
    return kExitTextNotWritten;
}

// A named pipe (or a socket) would hold the program at the trace file's
// open until someone reads it: refused before opening. Anything else is for
// the open to judge.
std::string TraceFileProblem(const std::string& path) {
    std::error_code error;
    // Follows symbolic links, so a link to a pipe is refused as well. A path that cannot be
    // examined passes, and the open gives its own reason.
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

// The words CLI11 found no place for, as the user wrote them: the
// program's own, or else those after the command's name.
std::vector<std::string> UnexpectedWords(const CLI::App& app) {
    if (app.remaining_size() > 0) return app.remaining();
    for (const CLI::App* command : app.get_subcommands())
        if (command->remaining_size() > 0) return command->remaining();
    return {};
}

// The checks CLI11's own features cannot say in this program's words, in
// the order a line with several mistakes is told them; each reads the
// values it checks into the options, or says why the line is refused.
// Kept after the parse rather than as CLI11 validators, needs and excludes:
// those run before --help is answered and before unexpected words are told,
// and print texts of their own ("Excludes:" in --help, "--wait: Value not in
// range").
struct Reading {
    const ProgramInfo& program;
    const GivenOptions& given;
    Options& options;
};
using Check = std::string (*)(const Reading& reading);

std::string Flags(const Reading& r) {
    r.options.json = r.given.Given("--json");
    r.options.listAll = r.given.Given("--all");
    r.options.allowDowngrade = r.given.Given("--allow-downgrade");
    r.options.emulate = r.given.Given("--emulate");
    r.options.emulateApplicationMode = r.given.Given("--emulate-app");
    return {};
}

// CLI11 refuses a value option repeated on one level (its MultiOptionPolicy
// is Throw); written once before the command and again after it, the option
// is two of CLI11's, each given once.
std::string Repeats(const Reading& r) {
    for (const char* single : {"--wait", "--trace", "--device-release", "--emulate-state", "--limit", "--device"})
        if (r.given.Count(single) > 1) return std::string(single) + " is given more than once";
    return {};
}

std::string CommandRefusals(const Reading& r) {
    return r.options.command->refuseOptions ? r.options.command->refuseOptions(r.given) : std::string();
}

std::string OneEmulation(const Reading& r) {
    return r.options.emulate && r.options.emulateApplicationMode ? "--emulate and --emulate-app exclude each other"
                                                                 : std::string();
}

std::string Wait(const Reading& r) {
    return r.given.Given("--wait") ? WaitProblem(r.given.Values("--wait").front(), r.options.waitSeconds)
                                   : std::string();
}

std::string Device(const Reading& r) {
    if (!r.given.Given("--device")) return {};
    r.options.devicePath = r.given.Values("--device").front();
    if (r.options.devicePath->empty())
        return "--device takes a device's NAME, as list shows it: where it is plugged in (usb:1-2) or its node path";
    // A node path chooses among bootloaders present; the emulated receiver
    // that runs its firmware has none until it is switched, and comes back
    // at a node not known before. Its place it keeps.
    if (r.options.emulateApplicationMode && !IsLocationName(*r.options.devicePath))
        return "--device chooses a bootloader that is present by its node path; with --emulate-app the receiver "
               "runs its firmware: name it by where it is plugged in (usb:0-1), as list shows it";
    return {};
}

std::string Limit(const Reading& r) {
    if (!r.given.Given("--limit")) return {};
    std::uint32_t limit = 0;
    const std::string& text = r.given.Values("--limit").front();
    if (!ParseUnsigned(text, UINT32_MAX, limit) || limit == 0)
        return "--limit takes a number from 1 to " + std::to_string(UINT32_MAX) + ", not '" + text + "'";
    r.options.historyLimit = limit;
    return {};
}

// --device-release, --fault and --emulate-state need either emulation,
// which CLI11's needs (every option named) cannot say.
std::string EmulationNeeded(const Reading& r) {
    if (r.options.Emulated()) return {};
    const std::string orEmulateApp = r.program.hasBootloaderEntry ? " or --emulate-app" : "";
    if (r.given.Given("--device-release") || r.given.Given("--fault"))
        return "--device-release and --fault need --emulate" + orEmulateApp;
    if (r.given.Given("--emulate-state")) return "--emulate-state needs --emulate" + orEmulateApp;
    return {};
}

std::string EmulateState(const Reading& r) {
    if (!r.given.Given("--emulate-state")) return {};
    EmulatedStateFile state{r.given.Values("--emulate-state").front(),
                            {r.program.product, r.program.blockCount, r.program.hasBootloaderEntry},
                            std::nullopt, nullptr};
    OpenedEmulatedState opened = OpenEmulatedState(state.path, state.owner);
    if (!opened.loaded.problem.empty()) return "--emulate-state '" + state.path + "': " + opened.loaded.problem;
    state.saved = std::move(opened.loaded.state);
    state.lock = std::move(opened.lock);
    r.options.emulateState = std::move(state);
    return {};
}

std::string DeviceRelease(const Reading& r) {
    if (!r.given.Given("--device-release")) return {};
    std::uint32_t value = 0;
    if (std::string problem = ReleaseProblem(r.given.Values("--device-release").front(), value); !problem.empty())
        return problem;
    r.options.deviceRelease = value;
    return {};
}

std::string Faults(const Reading& r) {
    const FaultLimits limits{r.program.blockCount, r.program.hasBootloaderEntry};
    for (const auto& faultText : r.given.Values("--fault")) {
        std::string error;
        if (!ApplyFault(faultText, limits, r.options.faults, r.options.identityByte, error)) return error;
    }
    return r.options.command->refuseFaults ? r.options.command->refuseFaults(r.options.faults) : std::string();
}

// Last, so that no other mistake leaves an emptied trace file behind.
std::string Trace(const Reading& r) {
    if (!r.given.Given("--trace")) return {};
    const std::string& path = r.given.Values("--trace").front();
    if (std::string problem = TraceFileProblem(path); !problem.empty()) return problem;
    auto trace = std::make_shared<WireTrace>(nullptr, 0);  // only the file reads it
    std::string reason;
    if (!trace->OpenFile(path, reason)) return "--trace '" + path + "': " + reason;
    r.options.trace = std::move(trace);
    return {};
}

constexpr Check kChecks[] = {Flags,           Repeats,      CommandRefusals, OneEmulation, Wait,   Device, Limit,
                             EmulationNeeded, EmulateState, DeviceRelease,   Faults,       Trace};

}  // namespace

ParseResult ParseCommandLine(const ProgramInfo& program, std::span<const Command> commands, int argc, char** argv) {
    GivenOptions given;
    const Command& defaultCommand = commands.front();
    CLI::App app(program.description, program.name);
    // The second line says where the notices of the libraries built in are,
    // the same text on every system.
    app.set_version_flag("--version", std::string(program.name) + " " UPDATER_VERSION
                                          "\nThird-party notices: THIRD-PARTY-NOTICES.txt beside the program (Windows),"
                                          " /usr/share/doc/controller-updater*/copyright (Debian package)");
    // The default command's options are the program's own: with no command
    // named, CLI11 parses them at the top and the default command runs.
    app.require_subcommand(0, 1);
    app.footer("With no command, " + std::string(defaultCommand.name) + " runs.\n\n" + defaultCommand.footer(program));
    defaultCommand.addOptions(app, given, program);
    std::vector<std::pair<const Command*, CLI::App*>> named;
    for (const Command& command : commands) {
        auto* sub = app.add_subcommand(command.name, command.summary);
        sub->footer(command.footer(program));
        command.addOptions(*sub, given, program);
        named.emplace_back(&command, sub);
    }

    const CommandLineWords words = ReadCommandLineWords(app, argc, argv);
    const std::string commandNamed = words.command.empty() ? defaultCommand.name : words.command;
    auto usage = [&](const std::string& message) {
        WriteToStandardError(program.name + ": " + message + "\nRun with --help for more information.\n");
        if (words.json) PrintJson(UsageErrorJson(commandNamed, program.product, message));
        return ParseResult{std::nullopt, kExitUsage};
    };
    if (!words.problem.empty()) return usage(words.problem);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError& e) {
        // CLI11 lists them last first, and all of them.
        const std::vector<std::string> unexpected = UnexpectedWords(app);
        return usage(unexpected.empty() ? e.what() : UnexpectedWordsText(unexpected));
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0) return usage(e.what());
        errno = 0;
        app.exit(e);  // the help or the version
        return {std::nullopt, HelpOrVersionWritten(program)};
    }

    Options options;
    options.command = &defaultCommand;
    for (const auto& [command, sub] : named)
        if (sub->parsed()) options.command = command;
    const Reading reading{program, given, options};
    for (const Check check : kChecks)
        if (const std::string problem = check(reading); !problem.empty()) return usage(problem);
    return {std::move(options), kExitOk};
}

}  // namespace updater::cli
