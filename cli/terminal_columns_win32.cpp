#include <windows.h>

#include "cli/console_progress.h"

namespace updater::cli {

std::optional<int> StandardOutputColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns <= 0) return std::nullopt;
    return columns;
}

// A console without virtual-terminal processing would print the sequence;
// the padding alone covers the old line there.
bool StandardOutputErasesLines() { return false; }

}  // namespace updater::cli
