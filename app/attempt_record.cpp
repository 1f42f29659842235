/*
 * Flattens one ended update attempt into the record that DialogController::Record appends to the
 * history store, joining the program's identity, the device, the packaged release and the outcome.
 */
#include "app/attempt_record.h"

#include "history/failure_detail.h"
#include "history/utc_time.h"
#include "update/update_step_name.h"

namespace updater {

UpdateRecord AttemptRecord(const DialogHistory& history, const DeviceProfile& profile, const FirmwarePackage& package,
                           const UpdateOutcome& outcome, const AttemptContext& attempt) {
    UpdateRecord record;
    record.time = UtcIsoTime(attempt.started);
    record.program = history.program;
    record.version = history.version;
    record.product = std::string(profile.name);
    record.devicePath = attempt.devicePath;
    record.emulated = attempt.emulated;
    record.releaseBefore = outcome.releaseBefore;
    record.releaseAfter = outcome.releaseAfter;
    record.releasePackaged = package.fileRelease;
    record.result = UpdateResultName(outcome.result);
    // UpdateStepName can give null, which a string cannot be assigned from; failedStep then stays
    // unset and a failure's detail is built with an empty step name.
    if (const char* step = UpdateStepName(outcome.failedStep)) record.failedStep = step;
    if (outcome.result == UpdateResult::kFailed && outcome.failure)
        record.detail = FailureDetailFrom(record.failedStep.value_or(""), *outcome.failure);
    record.durationMs = static_cast<std::int64_t>(attempt.durationMs);
    record.finishSent = outcome.finishSent;
    // A close during an update that still verifies leaves interrupted true beside a verified
    // result.
    record.interrupted = attempt.closeCame || outcome.result == UpdateResult::kStopped;
    return record;
}

}  // namespace updater
