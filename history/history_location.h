// Where the history file lives, and whether the user turned it off. The
// rules of both systems are plain functions of the environment, so that
// either can be checked on the other.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace updater {

// One environment variable's value; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

enum class HistorySystem { kLinux, kWindows };

// The history file as UTF-8 text, in the system's own spelling:
// $XDG_STATE_HOME/controller-updater/history.jsonl (XDG_STATE_HOME unset,
// empty or relative: ~/.local/state) on Linux, %LOCALAPPDATA%\Controller
// Updater\history.jsonl on Windows. Nothing when the environment names no
// home for it.
std::optional<std::string> HistoryFileText(HistorySystem system, const EnvironmentLookup& environment);

// UPDATER_HISTORY=off (any case) turns the history off.
bool HistoryTurnedOff(const EnvironmentLookup& environment);

// This process's environment and system, and the file they name.
EnvironmentLookup ProcessEnvironment();
HistorySystem ThisSystem();
std::optional<std::filesystem::path> HistoryFilePath(const EnvironmentLookup& environment);

}  // namespace updater
