#include "cli/updater_cli.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/command_table.h"
#include "cli/device_session.h"
#include "cli/interruptions.h"
#include "cli/json_output.h"
#include "cli/run_notices.h"
#include "cli/search_texts.h"
#include "cli/standard_streams.h"
#include "update/update_result.h"

namespace updater::cli {

namespace {

// An interruption before flashing: the device's image has not changed, but
// a device asked into its bootloader stays there. The command tells its own
// result; any other prints the JSON every command prints then.
[[noreturn]] void QuitBeforeFlashing(const InterruptedRun& run, const DeviceSession& session) {
    std::cerr << run.text << std::endl;
    // A device asked into its bootloader is kept there.
    session.SaveEmulatedState(run.program.name, std::cerr);
    if (const auto own = run.options.command->interruptedBeforeFlashing) {
        own(run);
    } else if (run.options.json) {
        nlohmann::ordered_json json;
        json["command"] = run.options.command->name;
        json["product"] = run.program.product;
        json["result"] = RowOf(UpdateResult::kInterrupted).name;
        json["exit_status"] = run.exitStatus;
        json["error"] = run.text;
        PrintJson(json);
    }
    std::fflush(nullptr);
    std::_Exit(run.exitStatus);
}

}  // namespace

int RunUpdaterCli(const Product& product, int argc, char** argv) {
    OpenClosedStandardStreams();
    WholeLinesOnStandardError();
    IgnoreBrokenPipes();
    const ProgramInfo program = ProgramInfoOf(product);
    const ParseResult parsed = ParseCommandLine(program, Commands(), argc, argv);
    if (!parsed.options) return parsed.exitStatus;
    const Options& options = *parsed.options;

    const RunStart started;
    StopSignal stop;
    std::atomic<bool> resultClaimed{false};
    BootloaderSeen bootloaderSeen;
    DeviceSession session(product, options);
    Interruptions interruptions(
        stop,
        [&](int status, bool enteredBootloader) {
            if (resultClaimed.exchange(true)) return;  // the result is being printed already
            QuitBeforeFlashing({.program = program,
                                .product = product,
                                .options = options,
                                .exitStatus = status,
                                .enteredBootloader = enteredBootloader,
                                .bootloader = bootloaderSeen.Get(),
                                .text = enteredBootloader
                                            ? InterruptedInBootloaderText(program)
                                            : "Interrupted before the update began; the device was not changed.",
                                .started = started},
                               session);
        },
        [](const std::string& line) { std::cerr << line << std::endl; });
    CommandRun run{program, product, options, session, interruptions, stop, resultClaimed, bootloaderSeen};
    const int status = options.command->run(run);
    session.SaveEmulatedState(program.name, std::cerr);
    ReportAfterRun(program, options, session.EmulatedDeviceUsed(), std::cerr);
    return status;
}

}  // namespace updater::cli
