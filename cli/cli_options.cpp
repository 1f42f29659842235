#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/exit_codes.h"
#include "common/parse_number.h"

#ifndef UPDATER_VERSION
#define UPDATER_VERSION "0.0.0"
#endif

namespace updater::cli {


bool ApplyFault(const std::string& faultText, EmulatedFaults& faults, std::optional<std::uint8_t>& identity,
                std::string& error) {
    auto colon = faultText.find(':');
    if (colon == std::string::npos) {
        error = "--fault takes KIND:N, e.g. write:5";
        return false;
    }
    const std::string kind = faultText.substr(0, colon);
    std::uint32_t n = 0;
    const bool isIdentity = kind == "identity";
    if (!ParseUnsigned(faultText.substr(colon + 1), isIdentity ? 0xFF : 0xFFFFFFFF, n) || (!isIdentity && n == 0)) {
        error = "--fault " + faultText + ": N must be " + (isIdentity ? "a byte (0 to 0xFF)" : "a count from 1");
        return false;
    }
    if (kind == "write") faults.failWriteAt = n;
    else if (kind == "read") faults.failReadAt = n;
    else if (kind == "silent") faults.silentReadAt = n;
    else if (kind == "unplug") faults.unplugBeforeWrite = n;
    else if (kind == "checksum") faults.wrongChecksumBlock = n;
    else if (kind == "entry") faults.ignoredEntryRequests = n;
    else if (isIdentity) identity = static_cast<std::uint8_t>(n);
    else {
        error = "--fault " + faultText + ": KIND is one of write, read, silent, unplug, checksum, identity, entry";
        return false;
    }
    return true;
}

ParseResult ParseCommandLine(const ProgramInfo& program, int argc, char** argv) {
    Options options;
    CLI::App app(program.description, program.name);
    app.set_version_flag("--version", std::string(program.name) + " " UPDATER_VERSION);
    app.require_subcommand(0, 1);
    app.footer(std::string("With no command, update runs.\n\n") + kExitStatusHelp);

    auto* update = app.add_subcommand("update", "Find the device, flash the packaged firmware and verify it (default)");
    auto* list = app.add_subcommand("list", "Show the devices of this product that are present");
    list->add_flag("--all", options.listAll, "Also show every HID interface examined, with its ids");
    update->fallthrough();
    list->fallthrough();

    app.add_flag("--allow-downgrade", options.allowDowngrade,
                 "Install the packaged release even if the device has a newer one");
    auto* wait = app.add_option("--wait", options.waitSeconds,
                                "Wait up to SECONDS for the device, searching once a second")
                     ->check(CLI::NonNegativeNumber)
                     ->type_name("SECONDS");
    app.add_flag("--json", options.json, "Print one JSON object on standard output instead of text");
    app.add_option("--trace", options.traceFile, "Write every report exchanged to FILE")->type_name("FILE");
    auto* emulate = app.add_flag("--emulate", options.emulate,
                                 "Use the built-in emulated device instead of the system's HID devices");
    CLI::Option* emulateApp = nullptr;
    if (program.hasBootloaderEntry) {
        emulateApp = app.add_flag("--emulate-app", options.emulateApplicationMode,
                                  "Like --emulate, but the emulated receiver starts in application mode");
        emulateApp->excludes(emulate);
    }
    std::string releaseText;
    auto* release = app.add_option("--device-release", releaseText,
                                   "Release of the image the emulated device holds (default: one below the packaged release)")
                        ->type_name("0xNNNN");
    std::vector<std::string> faultTexts;
    auto* fault = app.add_option("--fault", faultTexts,
                                 "Make the emulated device fail: write:N (the N-th output report fails), read:N (the N-th read "
                                 "fails), silent:N (the N-th read is never answered), unplug:N (removed before the N-th output "
                                 "report), checksum:B (wrong checksum for block B), identity:BYTE (reports that identity byte), "
                                 "entry:N (the receiver ignores its first N requests to enter the bootloader); "
                                 "repeatable")
                     ->type_name("KIND:N");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int status = app.exit(e);
        return {std::nullopt, status == 0 ? kExitOk : kExitUsage};
    }

    options.command = list->parsed() ? Command::kList : Command::kUpdate;
    options.waitGiven = wait->count() > 0;
    const bool emulated = options.emulate || options.emulateApplicationMode;
    auto usage = [&](const std::string& message) {
        std::cerr << program.name << ": " << message << "\nRun with --help for more information.\n";
        return ParseResult{std::nullopt, kExitUsage};
    };
    if (!emulated && (release->count() > 0 || fault->count() > 0))
        return usage("--device-release and --fault need --emulate" +
                     std::string(program.hasBootloaderEntry ? " or --emulate-app" : ""));
    if (release->count() > 0) {
        std::uint32_t value = 0;
        if (!ParseUnsigned(releaseText, 0xFFFF, value)) return usage("--device-release takes a 16-bit release, e.g. 0x0115");
        options.deviceRelease = value;
    }
    for (const auto& faultText : faultTexts) {
        std::string error;
        if (!ApplyFault(faultText, options.faults, options.identityByte, error)) return usage(error);
    }
    return {options, kExitOk};
}

}  // namespace updater::cli
