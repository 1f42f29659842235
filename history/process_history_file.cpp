/*
 * Tests the off switch before looking for a path; building the returned object only stores that
 * path.
 */
#include "history/process_history_file.h"

namespace updater {

std::optional<JsonLinesHistoryFile> ProcessHistoryFile(const EnvironmentLookup& environment) {
    if (HistoryTurnedOff(environment)) return std::nullopt;
    auto path = HistoryFilePath(environment);
    if (!path) return std::nullopt;
    return JsonLinesHistoryFile(std::move(*path));
}

}  // namespace updater
