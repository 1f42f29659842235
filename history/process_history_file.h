// The history file a program writes to, as its environment names it.
#pragma once

#include <optional>

#include "history/history_file.h"
#include "history/history_location.h"

namespace updater {

// Nothing when the user turned the history off (UPDATER_HISTORY=off) or the
// environment names no place for it: the update is then not recorded.
std::optional<JsonLinesHistoryFile> ProcessHistoryFile(const EnvironmentLookup& environment);

}  // namespace updater
