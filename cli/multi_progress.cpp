#include "cli/multi_progress.h"

#include <algorithm>
#include <utility>

#include "cli/console_progress.h"

namespace updater::cli {

namespace {

constexpr int kDefaultColumns = 80;

int Percent(int done, int range) { return range > 0 ? std::clamp(done, 0, range) * 100 / range : 0; }

}  // namespace

MultiProgress::MultiProgress(std::ostream& out, std::ostream& err, Style style, std::string programName,
                             std::function<std::optional<int>()> columns)
    : m_out(out), m_err(err), m_style(style), m_programName(std::move(programName)), m_columns(std::move(columns)) {}

std::size_t MultiProgress::Add(std::string name) {
    std::lock_guard lock(m_mutex);
    m_rows.push_back({std::move(name)});
    return m_rows.size() - 1;
}

std::string MultiProgress::FormatRow(const std::string& name, std::size_t nameWidth, const std::string& state,
                                     int columns) {
    std::string line = name;
    line.resize(std::max(nameWidth, name.size()) + 2, ' ');
    line += state;
    line.resize(static_cast<std::size_t>(std::max(1, columns - 1)), ' ');
    return line;
}

void MultiProgress::Started(std::size_t row, int range) {
    std::lock_guard lock(m_mutex);
    Row& r = m_rows[row];
    r.range = range;
    r.done = 0;
    r.tenthsShown = 0;
    r.state = ProgressCount(0, range);
    if (m_style == Style::kRows) DrawLocked();
}

void MultiProgress::Step(std::size_t row) {
    std::lock_guard lock(m_mutex);
    Row& r = m_rows[row];
    r.done = std::min(r.done + 1, r.range);
    r.state = ProgressCount(r.done, r.range);
    if (m_style == Style::kRows) return DrawLocked();
    if (m_style != Style::kLines) return;
    const int tenths = r.range > 0 ? r.done * 10 / r.range : 0;
    if (tenths <= r.tenthsShown) return;
    r.tenthsShown = tenths;
    m_err << (m_programName + ": " + r.name + ": " + r.state + " verified, " +
              std::to_string(Percent(r.done, r.range)) + "%\n")
          << std::flush;
}

void MultiProgress::Ended(std::size_t row, const std::string& result) {
    std::lock_guard lock(m_mutex);
    Row& r = m_rows[row];
    r.state = result;
    if (m_style == Style::kRows) return DrawLocked();
    if (m_style == Style::kLines) m_out << (r.name + ": " + result + "\n") << std::flush;
}

void MultiProgress::Say(std::size_t row, const std::string& line) {
    std::lock_guard lock(m_mutex);
    const std::string text = m_rows[row].name + ": " + line;
    if (m_style == Style::kRows)
        m_held.emplace_back(false, text);
    else if (m_style == Style::kLines)
        m_out << (text + "\n") << std::flush;
}

void MultiProgress::Tell(std::size_t row, const std::string& line) {
    std::lock_guard lock(m_mutex);
    const std::string text = m_rows[row].name + ": " + line;
    if (m_style == Style::kRows)
        m_held.emplace_back(true, text);
    else
        m_err << (text + "\n") << std::flush;
}

void MultiProgress::Close() {
    std::lock_guard lock(m_mutex);
    if (m_style == Style::kRows && !m_rows.empty()) DrawLocked();
    for (const auto& [toErr, text] : m_held) (toErr ? m_err : m_out) << (text + "\n") << std::flush;
    m_held.clear();
}

void MultiProgress::DrawLocked() {
    const int columns = m_columns ? m_columns().value_or(kDefaultColumns) : kDefaultColumns;
    std::size_t nameWidth = 0;
    for (const Row& r : m_rows) nameWidth = std::max(nameWidth, r.name.size());
    std::string frame;
    // Back to the first row drawn, then every row over what it was.
    if (m_drawnRows > 0) frame += "\x1b[" + std::to_string(m_drawnRows) + "A";
    for (const Row& r : m_rows) frame += "\r" + FormatRow(r.name, nameWidth, r.state, columns) + "\x1b[K\n";
    m_drawnRows = m_rows.size();
    m_out << frame << std::flush;
}

DeviceLines::DeviceLines(std::function<void(const std::string&)> tell)
    : std::ostream(nullptr), m_buffer(std::move(tell)) {
    rdbuf(&m_buffer);
}

void DeviceLines::Finish() {
    flush();
    m_buffer.TellRest();
}

int DeviceLines::Buffer::sync() {
    const std::string text = str();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        m_tell(text.substr(start, end - start));
    str(text.substr(start));
    return 0;
}

void DeviceLines::Buffer::TellRest() {
    sync();
    if (!str().empty()) m_tell(str());
    str({});
}

}  // namespace updater::cli
