/*
 * Draws progress as one terminal line, rewritten after a carriage return on Start and on each
 * Step, and left open until End writes its newline.
 */
#include "cli/console_progress.h"

#include <algorithm>
#include <cstdio>

namespace updater::cli {

std::string FormatProgressBar(int low, int high, int pos, int width) {
    // At least 1, so that an empty range can't divide by zero: it draws as 0/1.
    const int span = std::max(1, high - low);
    const int done = std::clamp(pos - low, 0, span);
    // Rounds down: 12 of 31 at width 30 fills 11 places.
    const int filled = done * width / span;
    std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    char tail[64];
    std::snprintf(tail, sizeof tail, " %3d/%d %3d%%", done, span, done * 100 / span);
    return bar + tail;
}

void ConsoleProgress::Start(int range) {
    m_range = range;
    m_pos = 0;
    Draw();
}

void ConsoleProgress::Step() {
    m_pos = std::min(m_pos + 1, m_range);
    Draw();
}

void ConsoleProgress::End() {
    if (!m_lineOpen) return;
    m_out << std::endl;
    m_lineOpen = false;
}

void ConsoleProgress::Draw() {
    m_out << '\r' << FormatProgressBar(0, m_range, m_pos) << std::flush;
    m_lineOpen = true;
}

}  // namespace updater::cli
