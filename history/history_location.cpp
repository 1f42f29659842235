/*
 * Works out from environment variables whether a history is kept and where. Each variable is read
 * through the caller's lookup, and the path is joined as plain text before it becomes a filesystem
 * path. Nothing here touches the disk, so a returned path need not exist.
 */
#include "history/history_location.h"

#include <algorithm>
#include <cctype>

namespace updater {

namespace {

// A variable set to an empty string counts as unset, which also makes front() and back() valid on
// whatever is returned.
std::optional<std::string> NonEmpty(const EnvironmentLookup& environment, const char* name) {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> HistoryFileText(HistorySystem system, const EnvironmentLookup& environment) {
    if (system == HistorySystem::kWindows) {
        const auto local = NonEmpty(environment, "LOCALAPPDATA");
        if (!local) return std::nullopt;
        const bool separated = local->back() == '\\' || local->back() == '/';
        return *local + (separated ? "" : "\\") + "Controller Updater\\history.jsonl";
    }
    // The XDG rule: a relative XDG_STATE_HOME is invalid and ignored.
    std::string state;
    if (const auto xdg = NonEmpty(environment, "XDG_STATE_HOME"); xdg && xdg->front() == '/') {
        state = *xdg;
    } else if (const auto home = NonEmpty(environment, "HOME")) {
        // A HOME of "/" gives "/.local/state" and "/home/a" gives "/home/a/.local/state", never a
        // doubled slash.
        state = *home + (home->back() == '/' ? "" : "/") + ".local/state";
    } else {
        return std::nullopt;
    }
    return state + (state.back() == '/' ? "" : "/") + "controller-updater/history.jsonl";
}

bool HistoryTurnedOff(const EnvironmentLookup& environment) {
    auto value = environment("UPDATER_HISTORY");
    if (!value) return false;
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(value->begin(), value->end(), value->begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return *value == "off";
}

std::optional<std::filesystem::path> HistoryFilePath(const EnvironmentLookup& environment) {
    const auto text = HistoryFileText(ThisSystem(), environment);
    if (!text) return std::nullopt;
    // The char8_t string makes the path constructor read UTF-8; on Windows a plain std::string
    // would be read in the ANSI code page.
    return std::filesystem::path(std::u8string(text->begin(), text->end()));
}

}  // namespace updater
