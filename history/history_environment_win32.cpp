// The environment of a process on Windows, as UTF-8: %LOCALAPPDATA% holds
// the user's name, which the ANSI code page may not spell.
#include <windows.h>

#include <string>

#include "history/history_location.h"

namespace updater {

namespace {

// A length of -1 makes the call count the closing null, so "abc" gives 4 and the last resize drops
// it. A failed conversion starts from size 1, so that resize yields an empty string rather than
// underflowing.
std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 1, L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    wide.resize(wide.size() - 1);
    return wide;
}

// The length is passed explicitly, so no null is counted and nothing needs dropping.
std::string Utf8(const std::wstring& wide) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr,
                            nullptr);
    return text;
}

}  // namespace

EnvironmentLookup ProcessEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const std::wstring wideName = Wide(name);
        const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
        if (size == 0) return std::nullopt;
        std::wstring value(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
        // The first call's size includes the null, this length does not. A length of size or more
        // means the value grew between the calls; an empty value gives 0. Both read as unset.
        if (length == 0 || length >= size) return std::nullopt;
        value.resize(length);
        return Utf8(value);
    };
}

HistorySystem ThisSystem() { return HistorySystem::kWindows; }

}  // namespace updater
