#include "cli/updater_cli.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <nlohmann/json.hpp>

#include "cli/command_table.h"
#include "cli/device_session.h"
#include "cli/interruptions.h"
#include "cli/json_output.h"
#include "cli/run_notices.h"
#include "cli/search_texts.h"
#include "cli/standard_streams.h"
#include "cli/update_history.h"
#include "cli/update_printers.h"

namespace updater::cli {

namespace {

// An interruption before flashing: the device's image has not changed, but
// a device asked into its bootloader stays there.
// An update's JSON has every field even so, with the release once the
// bootloader has reported it.
[[noreturn]] void QuitBeforeFlashing(const ProgramInfo& program, const Product& product, const Options& options,
                                     const DeviceSession& session, const ReleaseSeen& releaseSeen, int status,
                                     bool enteredBootloader,
                                     std::chrono::system_clock::time_point startedAt,
                                     std::chrono::steady_clock::time_point started) {
    const std::string text = enteredBootloader ? InterruptedInBootloaderText(program)
                                               : "Interrupted before the update began; the device was not changed.";
    if (options.json && std::string_view(options.command->name) == "update") {
        // Nothing was flashed: no outcome, so no block verified and no finish.
        PrintUpdateJson(program, product.package,
                        {"interrupted", status, releaseSeen.Get(), std::nullopt, text, enteredBootloader});
    } else if (options.json) {
        nlohmann::ordered_json json;
        json["command"] = options.command->name;
        json["product"] = program.product;
        json["result"] = "interrupted";
        json["exit_status"] = status;
        json["error"] = text;
        PrintJson(json);
    }
    std::cerr << text << std::endl;
    // A device asked into its bootloader is kept there.
    session.SaveEmulatedState(program.name, std::cerr);
    // An update that had reached the bootloader is an attempt to remember.
    if (const auto release = releaseSeen.Get(); release && std::string_view(options.command->name) == "update")
        RecordInterruptedBeforeFlashing(program, product, options, *release, startedAt,
                                        std::chrono::steady_clock::now() - started, std::cerr);
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int RunUpdaterCli(const Product& product, int argc, char** argv) {
    OpenClosedStandardStreams();
    IgnoreBrokenPipes();
    const ProgramInfo program = ProgramInfoOf(product);
    const ParseResult parsed = ParseCommandLine(program, Commands(), argc, argv);
    if (!parsed.options) return parsed.exitStatus;
    const Options& options = *parsed.options;

    const auto startedAt = std::chrono::system_clock::now();
    const auto started = std::chrono::steady_clock::now();
    StopSignal stop;
    std::atomic<bool> resultClaimed{false};
    ReleaseSeen releaseSeen;
    DeviceSession session(product, options);
    Interruptions interruptions(
        stop,
        [&](int status, bool enteredBootloader) {
            if (resultClaimed.exchange(true)) return;  // the result is being printed already
            QuitBeforeFlashing(program, product, options, session, releaseSeen, status, enteredBootloader, startedAt,
                               started);
        },
        [](const std::string& line) { std::cerr << line << std::endl; });
    CommandRun run{program, product, options, session, interruptions, stop, resultClaimed, releaseSeen};
    const int status = options.command->run(run);
    session.SaveEmulatedState(program.name, std::cerr);
    ReportAfterRun(program, options, session.EmulatedDeviceUsed(), std::cerr);
    return status;
}

}  // namespace updater::cli
