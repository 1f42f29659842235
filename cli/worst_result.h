// Which of several devices' results stands for a run of update --all: the
// worst of them, by one ranking. Its exit status is the run's.
#pragma once

#include <array>
#include <cstddef>

#include "update/update_result.h"

namespace updater::cli {

// Worst first. An interruption that stopped a device says more than any
// failure; a failure (the device may be half-written) more than a device
// another program holds (nothing was sent to it), which a second run can
// take; that more than a device left alone on purpose (refused a downgrade
// or sample firmware); a device left alone more than none found.
inline constexpr std::array<UpdateResult, 9> kWorstFirst{
    UpdateResult::kInterrupted,     UpdateResult::kFailed,           UpdateResult::kNoBootloaderAfterEntry,
    UpdateResult::kBusy,            UpdateResult::kDowngradeRefused, UpdateResult::kSampleRefused,
    UpdateResult::kNoDevice,        UpdateResult::kDeviceNotChosen,  UpdateResult::kVerified,
};

constexpr std::size_t BadnessRank(UpdateResult result) {
    for (std::size_t i = 0; i < kWorstFirst.size(); ++i)
        if (kWorstFirst[i] == result) return kWorstFirst.size() - i;
    return kWorstFirst.size() + 1;  // unranked: worse than all
}

// Every result has its one place in the ranking.
static_assert([] {
    for (const auto& row : kUpdateResults) {
        std::size_t seen = 0;
        for (const UpdateResult ranked : kWorstFirst) seen += ranked == row.result;
        if (seen != 1) return false;
    }
    return kWorstFirst.size() == kUpdateResults.size();
}());

constexpr bool IsWorse(UpdateResult a, UpdateResult b) { return BadnessRank(a) > BadnessRank(b); }

}  // namespace updater::cli
