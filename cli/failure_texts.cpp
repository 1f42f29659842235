#include "cli/failure_texts.h"

#include "history/failure_detail.h"
#include "update/update_step_name.h"

namespace updater::cli {

std::optional<FailureDetail> FailureDetailOf(const UpdateOutcome& outcome) {
    if (!outcome.failure) return std::nullopt;
    const char* step = UpdateStepName(outcome.failedStep);
    return FailureDetailFrom(step ? step : "", *outcome.failure);
}

}  // namespace updater::cli
