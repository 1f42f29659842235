/*
 * Finds a history text's result in kUpdateResults.
 */
#include "update/update_result.h"

namespace updater {

std::optional<UpdateResult> UpdateResultOfHistoryText(std::string_view text) {
    // A row without historyText matches nothing, not even an empty text.
    for (const auto& row : kUpdateResults)
        if (row.historyText == text) return row.result;
    return std::nullopt;
}

}  // namespace updater
