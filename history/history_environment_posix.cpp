// The environment of a process on Linux (and other POSIX systems).
#include <cstdlib>

#include "history/history_location.h"

namespace updater {

EnvironmentLookup ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

HistorySystem ThisSystem() { return HistorySystem::kLinux; }

}  // namespace updater
