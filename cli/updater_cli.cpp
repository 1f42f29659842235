#include "cli/updater_cli.h"

#include <atomic>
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

namespace updater::cli {

namespace {

// An interruption before flashing: the device's image has not changed, but
// a device asked into its bootloader stays there.
[[noreturn]] void QuitBeforeFlashing(const ProgramInfo& program, const Options& options, int status,
                                     bool enteredBootloader) {
    const std::string text = enteredBootloader ? InterruptedInBootloaderText(program)
                                               : "Interrupted before the update began; the device was not changed.";
    if (options.json) {
        nlohmann::ordered_json json;
        json["command"] = options.command->name;
        json["product"] = program.product;
        json["result"] = "interrupted";
        json["exit_status"] = status;
        if (std::string_view(options.command->name) == "update") {
            json["blocks_verified"] = false;  // nothing was flashed
            json["entered_bootloader"] = enteredBootloader;
        }
        json["error"] = text;
        PrintJson(json);
    }
    std::cerr << text << std::endl;
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int RunUpdaterCli(const Product& product, int argc, char** argv) {
    IgnoreBrokenPipes();
    const ProgramInfo program = ProgramInfoOf(product);
    const ParseResult parsed = ParseCommandLine(program, Commands(), argc, argv);
    if (!parsed.options) return parsed.exitStatus;
    const Options& options = *parsed.options;

    StopSignal stop;
    std::atomic<bool> resultClaimed{false};
    Interruptions interruptions(
        stop,
        [&](int status, bool enteredBootloader) {
            if (resultClaimed.exchange(true)) return;  // the result is being printed already
            QuitBeforeFlashing(program, options, status, enteredBootloader);
        },
        [](const std::string& line) { std::cerr << line << std::endl; });
    DeviceSession session(product, options);
    CommandRun run{program, product, options, session, interruptions, stop, resultClaimed};
    const int status = options.command->run(run);
    ReportAfterRun(program, options, session.EmulatedDeviceUsed(), std::cerr);
    return status;
}

}  // namespace updater::cli
