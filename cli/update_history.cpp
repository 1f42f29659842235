/*
 * Turns the end of an update run into one record appended to the history file. Both entry points
 * fill an AttemptContext through AttemptOf, add the device's path and location, and hand the
 * finished record to Append. Append returns nothing, so a failed write reaches the caller only as
 * a note on `err`.
 */
#include "cli/update_history.h"

#include "cli/device_session.h"
#include "history/attempt_record.h"
#include "history/history_file.h"
#include "history/history_location.h"

#ifndef UPDATER_VERSION
#define UPDATER_VERSION "0.0.0"
#endif

namespace updater::cli {

namespace {

// Leaves devicePath and deviceLocation for the caller to set. Took() is read here, so call this
// once the run is over.
AttemptContext AttemptOf(const ProgramInfo& program, const Product& product, const Options& options,
                         const RunStart& started, bool interrupted) {
    return {.program = program.name,
            .version = UPDATER_VERSION,
            .product = program.product,
            .releasePackaged = product.package.fileRelease,
            .emulated = options.Emulated(),
            .started = started.at,
            .took = started.Took(),
            .interrupted = interrupted};
}

// Where the history cannot be written, one note; the run's result stays.
void Append(const std::optional<UpdateRecord>& record, std::ostream& err) {
    if (!record) return;
    const EnvironmentLookup environment = ProcessEnvironment();
    // Checked before the path is looked up, so a history turned off gives no note about missing
    // variables.
    if (HistoryTurnedOff(environment)) return;
    const auto path = HistoryFilePath(environment);
    if (!path) {
        err << "Note: this update is not in the update history: neither XDG_STATE_HOME nor HOME is set.\n";
        return;
    }
    JsonLinesHistoryFile file(*path);
    if (const auto error = file.Append(*record))
        err << "Note: this update is not in the update history: " << error->where << ": " << error->reason << "\n";
}

}  // namespace

void RecordUpdate(const CommandRun& run, const UpdateReport& report, const RunStart& started, bool interrupted,
                  std::ostream& err) {
    AttemptContext attempt = AttemptOf(run.program, run.product, run.options, started, interrupted);
    attempt.devicePath = run.session.Link().Path();
    attempt.deviceLocation = run.session.Link().Location();
    // With an outcome the engine ran and the record is made from it; otherwise only the result and
    // any release known beforehand are available.
    Append(report.outcome ? AttemptRecord(attempt, *report.outcome)
                          : AttemptRecord(attempt, report.result, report.releaseBefore),
           err);
}

void RecordInterruptedBeforeFlashing(const InterruptedRun& run, std::ostream& err) {
    if (!run.bootloader) return;
    AttemptContext attempt = AttemptOf(run.program, run.product, run.options, run.started, true);
    // The device comes from what the run noted when the bootloader was found, not from the
    // session's link as in RecordUpdate.
    attempt.devicePath = run.bootloader->path;
    attempt.deviceLocation = run.bootloader->location;
    Append(AttemptRecord(attempt, UpdateResult::kInterrupted, run.bootloader->release), err);
}

}  // namespace updater::cli
