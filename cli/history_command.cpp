#include "cli/history_command.h"

#include "cli/history_printers.h"
#include "cli/given_options.h"
#include "history/history_file.h"
#include "history/history_location.h"

namespace updater::cli {

namespace {

// The history could not be read (or has no place): nothing to show.
constexpr int kExitHistoryUnreadable = 1;

void AddOptions(CLI::App& app, GivenOptions& given, const ProgramInfo& program) {
    (void)program;
    given.Flag(app, "--json", "Print one JSON object on standard output instead of text");
    given.Option(app, "--limit", "Show only the newest N records (N from 1)")->type_name("N");
    given.Option(app, "--device", "Show only the records of the device NAME: where it is plugged in (usb:1-2), or a node path")
        ->type_name("NAME");
}

std::string Footer(const ProgramInfo& program) {
    (void)program;
    return "Every update that reached a device is recorded, whichever program ran it; UPDATER_HISTORY=off in the\n"
           "environment turns the recording off.\n\n"
           "Exit status:\n"
           "  0  the history was read (it may hold no record)\n"
           "  1  the history could not be read\n"
           "  2  usage error\n";
}

std::string RefuseOptions(const GivenOptions& given) {
    for (const char* option : {"--allow-downgrade", "--wait", "--trace", "--emulate", "--emulate-app",
                               "--emulate-state", "--device-release", "--fault", "--all"})
        if (given.Given(option)) return std::string(option) + " does not apply to history, which reads the record only";
    return {};
}

// A record is of the device that `name` names by its lasting name or by the
// node it was reached at.
bool RecordNames(const UpdateRecord& record, const std::string& name) {
    return record.device == name || record.devicePath == name;
}

HistoryReport ReadHistory(const ProgramInfo& program, const Options& options) {
    HistoryReport report;
    const auto path = HistoryFilePath(ProcessEnvironment());
    if (!path) {
        report.error = "The update history has no place: neither XDG_STATE_HOME nor HOME is set.";
        report.exitStatus = kExitHistoryUnreadable;
        return report;
    }
    JsonLinesHistoryFile file(*path);
    report.file = PathText(*path);
    report.device = options.devicePath.value_or("");
    // Read from the end, only as far as the records shown.
    auto read = file.Read(options.historyLimit.value_or(kHistoryMaxRecords), [&](const UpdateRecord& record) {
        return record.product == program.product && (!options.devicePath || RecordNames(record, *options.devicePath));
    });
    if (read.error) {
        report.error = "The update history could not be read: " + read.error->where + ": " + read.error->reason;
        report.exitStatus = kExitHistoryUnreadable;
        return report;
    }
    report.skipped = read.contents.skipped;
    report.entries = std::move(read.contents.records);
    return report;
}

int Run(CommandRun& run) {
    const HistoryReport report = ReadHistory(run.program, run.options);
    // Whoever sets this flag first owns the output; if it was already set, nothing is printed and
    // only the status is returned.
    if (run.resultClaimed.exchange(true)) return report.exitStatus;
    if (run.options.json)
        PrintHistoryJson(run.program, report);
    else
        PrintHistoryText(run.program, report);
    return report.exitStatus;
}

}  // namespace

// The null stands where list passes its check of faults; RefuseOptions already turns --fault away.
Command HistoryCommand() {
    return {"history", "Show the recorded updates of this product, oldest first", AddOptions, Footer, RefuseOptions,
            nullptr, Run};
}

}  // namespace updater::cli
