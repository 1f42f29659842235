#include "cli/update_history.h"

#include <string_view>

#include "cli/device_session.h"
#include "cli/failure_texts.h"
#include "history/history_file.h"
#include "history/history_location.h"
#include "history/utc_time.h"
#include "update/update_step_name.h"

#ifndef UPDATER_VERSION
#define UPDATER_VERSION "0.0.0"
#endif

namespace updater::cli {

namespace {

// What every record of this program's run holds.
UpdateRecord RunRecord(const ProgramInfo& program, const Product& product, const Options& options,
                       std::chrono::system_clock::time_point started, std::chrono::steady_clock::duration took) {
    UpdateRecord record;
    record.time = UtcIsoTime(started);
    record.program = program.name;
    record.version = UPDATER_VERSION;
    record.product = program.product;
    record.emulated = options.Emulated();
    record.releasePackaged = product.package.fileRelease;
    record.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    return record;
}

UpdateRecord RecordOf(const CommandRun& run, const UpdateReport& report, std::chrono::system_clock::time_point started,
                      std::chrono::steady_clock::duration took, bool interrupted) {
    UpdateRecord record = RunRecord(run.program, run.product, run.options, started, took);
    record.devicePath = run.session.Link().Path();
    record.releaseBefore = report.releaseBefore;
    record.result = report.result;
    if (report.outcome) {
        record.releaseAfter = report.outcome->releaseAfter;
        if (const char* step = UpdateStepName(report.outcome->failedStep)) record.failedStep = step;
        record.detail = FailureDetailOf(*report.outcome);
        record.finishSent = report.outcome->finishSent;
    }
    record.interrupted = interrupted || std::string_view(report.result) == "interrupted";
    return record;
}

// Where the history cannot be written, one note; the run's result stays.
void Append(const UpdateRecord& record, std::ostream& err) {
    const EnvironmentLookup environment = ProcessEnvironment();
    if (HistoryTurnedOff(environment)) return;
    const auto path = HistoryFilePath(environment);
    if (!path) {
        err << "Note: this update is not in the update history: neither XDG_STATE_HOME nor HOME is set.\n";
        return;
    }
    JsonLinesHistoryFile file(*path);
    if (const auto error = file.Append(record))
        err << "Note: this update is not in the update history: " << error->where << ": " << error->reason << "\n";
}

}  // namespace

void RecordUpdate(const CommandRun& run, const UpdateReport& report, std::chrono::system_clock::time_point started,
                  std::chrono::steady_clock::duration took, bool interrupted, std::ostream& err) {
    // Neither found a device to update: no attempt was made on one.
    const std::string_view result = report.result;
    if (result == "no-device" || result == kResultDeviceNotChosen) return;
    Append(RecordOf(run, report, started, took, interrupted), err);
}

void RecordInterruptedBeforeFlashing(const ProgramInfo& program, const Product& product, const Options& options,
                                     std::uint32_t releaseBefore, std::chrono::system_clock::time_point started,
                                     std::chrono::steady_clock::duration took, std::ostream& err) {
    UpdateRecord record = RunRecord(program, product, options, started, took);
    record.releaseBefore = releaseBefore;
    record.result = "interrupted";
    record.interrupted = true;
    Append(record, err);
}

}  // namespace updater::cli
