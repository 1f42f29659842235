#include "cli/update_history.h"

#include <string_view>

#include "cli/device_session.h"
#include "history/history_file.h"
#include "history/history_location.h"
#include "history/utc_time.h"

#ifndef UPDATER_VERSION
#define UPDATER_VERSION "0.0.0"
#endif

namespace updater::cli {

namespace {

std::optional<std::string> StepName(UpdateStep step) {
    switch (step) {
    case UpdateStep::kNone: return std::nullopt;
    case UpdateStep::kSampleGate: return "sample-gate";
    case UpdateStep::kReadRelease: return "read-release";
    case UpdateStep::kReleaseGate: return "release-gate";
    case UpdateStep::kErase: return "erase";
    case UpdateStep::kData: return "data";
    case UpdateStep::kWrite: return "write";
    case UpdateStep::kChecksumRead: return "checksum-read";
    case UpdateStep::kChecksum: return "checksum";
    case UpdateStep::kReadReleaseAfter: return "read-release-after";
    case UpdateStep::kStopped: return "stopped";
    }
    return std::nullopt;
}

UpdateRecord RecordOf(const CommandRun& run, const UpdateReport& report, std::chrono::system_clock::time_point started,
                      std::chrono::steady_clock::duration took, bool interrupted) {
    UpdateRecord record;
    record.time = UtcIsoTime(started);
    record.program = run.program.name;
    record.version = UPDATER_VERSION;
    record.product = run.program.product;
    record.devicePath = run.session.Link().Path();
    record.emulated = run.options.Emulated();
    record.releaseBefore = report.releaseBefore;
    record.releasePackaged = run.product.package.fileRelease;
    record.result = report.result;
    if (report.outcome) {
        record.releaseAfter = report.outcome->releaseAfter;
        record.failedStep = StepName(report.outcome->failedStep);
        record.finishSent = report.outcome->finishSent;
    }
    record.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    record.interrupted = interrupted || std::string_view(report.result) == "interrupted";
    return record;
}

}  // namespace

void RecordUpdate(const CommandRun& run, const UpdateReport& report, std::chrono::system_clock::time_point started,
                  std::chrono::steady_clock::duration took, bool interrupted, std::ostream& err) {
    if (std::string_view(report.result) == "no-device") return;
    const EnvironmentLookup environment = ProcessEnvironment();
    if (HistoryTurnedOff(environment)) return;
    const auto path = HistoryFilePath(environment);
    if (!path) {
        err << "Note: this update is not in the update history: neither XDG_STATE_HOME nor HOME is set.\n";
        return;
    }
    JsonLinesHistoryFile file(*path);
    if (const auto error = file.Append(RecordOf(run, report, started, took, interrupted)))
        err << "Note: this update is not in the update history: " << error->where << ": " << error->reason << "\n";
}

}  // namespace updater::cli
