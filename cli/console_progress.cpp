#include "cli/console_progress.h"

#include <algorithm>
#include <utility>

namespace updater::cli {

namespace {

// Where a terminal does not tell its width.
constexpr int kDefaultColumns = 80;
// A bar narrower than this says nothing: the count alone is shown.
constexpr int kNarrowestBar = 10;

int BlocksOf(int range) { return range > 1 ? range - 1 : range; }

int Percent(int done, int range) { return range > 0 ? std::clamp(done, 0, range) * 100 / range : 0; }

}  // namespace

std::string ProgressCount(int done, int range) {
    const int blocks = BlocksOf(range);
    return "block " + std::to_string(std::clamp(done, 0, blocks)) + " of " + std::to_string(blocks);
}

std::string FormatProgressLine(int done, int range, int columns) {
    const int width = std::max(1, columns - 1);
    const std::string percent = std::to_string(Percent(done, range)) + "%";
    const std::string tail = " " + ProgressCount(done, range) + std::string(5 - percent.size(), ' ') + percent;
    std::string line;
    const int barWidth = width - static_cast<int>(tail.size()) - 2;
    if (barWidth >= kNarrowestBar) {
        const int filled = range > 0 ? std::clamp(done, 0, range) * barWidth / range : 0;
        line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(barWidth - filled), '.') + "]" + tail;
    } else {
        line = tail.substr(1);
    }
    line.resize(static_cast<std::size_t>(width), ' ');
    return line;
}

ConsoleProgress::ConsoleProgress(std::ostream& out, Style style, std::string programName,
                                 std::function<std::optional<int>()> columns, bool eraseToEnd)
    : m_out(out),
      m_style(style),
      m_programName(std::move(programName)),
      m_columns(std::move(columns)),
      m_eraseToEnd(eraseToEnd) {}

void ConsoleProgress::Start(int range) {
    m_range = range;
    m_pos = 0;
    m_tenthsShown = 0;
    if (m_style == Style::kBar) Draw();
}

void ConsoleProgress::Step() {
    m_pos = std::min(m_pos + 1, m_range);
    if (m_style == Style::kBar) {
        Draw();
        return;
    }
    const int tenths = m_range > 0 ? m_pos * 10 / m_range : 0;
    if (tenths <= m_tenthsShown) return;
    m_tenthsShown = tenths;
    // One write a line: runs sharing standard error do not tear each other's lines.
    m_out << (m_programName + ": " + ProgressCount(m_pos, m_range) + " verified, " +
              std::to_string(Percent(m_pos, m_range)) + "%\n")
          << std::flush;
}

void ConsoleProgress::End() {
    if (!m_lineOpen) return;
    m_out << std::endl;
    m_lineOpen = false;
}

void ConsoleProgress::Draw() {
    const int columns = m_columns ? m_columns().value_or(kDefaultColumns) : kDefaultColumns;
    m_out << ('\r' + FormatProgressLine(m_pos, m_range, columns) + (m_eraseToEnd ? "\x1b[K" : "")) << std::flush;
    m_lineOpen = true;
}

}  // namespace updater::cli
