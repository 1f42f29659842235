/*
 * Builds the history record of an attempt in two layers. The overload taking a result fills in
 * what the context tells, and gives nothing when the result's table row has no history text; the
 * overload taking an outcome starts from that record and adds how the engine's run ended.
 */
#include "history/attempt_record.h"

#include "device/device_name.h"
#include "history/failure_detail.h"
#include "history/utc_time.h"
#include "update/update_step_name.h"

namespace updater {

std::optional<UpdateRecord> AttemptRecord(const AttemptContext& attempt, UpdateResult result,
                                          std::optional<std::uint32_t> releaseBefore) {
    const auto text = RowOf(result).historyText;
    if (!text) return std::nullopt;
    UpdateRecord record;
    record.time = UtcIsoTime(attempt.started);
    record.program = attempt.program;
    record.version = attempt.version;
    record.product = attempt.product;
    record.device = DeviceName(attempt.devicePath, attempt.deviceLocation);
    record.devicePath = attempt.devicePath;
    record.emulated = attempt.emulated;
    record.releaseBefore = releaseBefore;
    record.releasePackaged = attempt.releasePackaged;
    record.result = std::string(*text);
    record.durationMs = attempt.took.count();
    // Set by either source: an interruption that came too late to change the result still shows,
    // through attempt.interrupted.
    record.interrupted = attempt.interrupted || result == UpdateResult::kInterrupted;
    return record;
}

UpdateRecord AttemptRecord(const AttemptContext& attempt, const UpdateOutcome& outcome) {
    // Every result the engine ends a run with is recorded.
    UpdateRecord record = *AttemptRecord(attempt, outcome.Result(), outcome.releaseBefore);
    record.releaseAfter = outcome.releaseAfter;
    // Without a step name the field stays unset.
    if (const char* step = UpdateStepName(outcome.failedStep)) record.failedStep = step;
    record.detail = FailureDetailOf(outcome);
    record.finishSent = outcome.finishSent;
    return record;
}

std::optional<FailureDetail> FailureDetailOf(const UpdateOutcome& outcome) {
    // Both are needed: a failed result without a device error has no detail to tell.
    if (outcome.Result() != UpdateResult::kFailed || !outcome.failure) return std::nullopt;
    return FailureDetailFrom(UpdateStepName(outcome.failedStep), *outcome.failure);
}

}  // namespace updater
