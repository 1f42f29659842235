/*
 * Asks the terminal on standard output for its width, and judges from TERM whether it can erase
 * lines.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "cli/console_progress.h"

namespace updater::cli {

std::optional<int> StandardOutputColumns() {
    winsize size{};
    // The request fails when standard output is no terminal; a reported width of 0 counts as
    // unknown too.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
    return size.ws_col;
}

bool StandardOutputErasesLines() {
    const char* term = std::getenv("TERM");
    return term && *term && std::string_view(term) != "dumb";
}

}  // namespace updater::cli
