/*
 * Turns dialog calls into terminal output: the caption picks the stream for a message, and
 * progress calls redraw a single line. Range, step and position are kept between calls, and a
 * drawn line stays open until a message or FinishProgressLine ends it. The last message, caption
 * and device version are stored for callers to read afterwards.
 */
#include "cli/console_view.h"

#include <algorithm>
#include <cstdio>

#include "update/update_messages.h"

namespace updater::cli {

std::string FormatProgressBar(int low, int high, int pos, int width) {
    const int span = std::max(1, high - low);
    // A position outside the range is drawn at its nearer end: 25 in 10 to 20 shows 10/10.
    const int done = std::clamp(pos - low, 0, span);
    const int filled = done * width / span;
    std::string bar = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    char tail[64];
    std::snprintf(tail, sizeof tail, " %3d/%d %3d%%", done, span, done * 100 / span);
    return bar + tail;
}

void ConsoleView::ShowMessageBox(std::string_view text, std::string_view caption) {
    FinishProgressLine();
    // Kept even when quietSuccess prints nothing, so the text can still be read from LastMessage.
    m_lastMessage = std::string(text);
    m_lastCaption = std::string(caption);
    if (caption == kCaptionOk) {
        if (!m_settings.quietSuccess) m_out << text << std::endl;
    } else {
        m_err << text << std::endl;
    }
}

void ConsoleView::SetProgressRange(int low, int high) {
    m_low = low;
    m_high = high;
}

void ConsoleView::SetProgressPos(int pos) {
    m_pos = pos;
    DrawProgress();
}

void ConsoleView::ProgressStepIt() {
    m_pos = std::min(m_pos + m_step, m_high);
    DrawProgress();
}

void ConsoleView::SetFieldText(DialogField field, std::string_view text) {
    if (field == DialogField::kDeviceVersion) m_deviceVersion = std::string(text);
}

void ConsoleView::DrawProgress() {
    // Returns before the line counts as open, so without a bar FinishProgressLine adds no stray
    // newline.
    if (!m_settings.progressBar) return;
    m_out << '\r' << FormatProgressBar(m_low, m_high, m_pos) << std::flush;
    m_lineOpen = true;
}

void ConsoleView::FinishProgressLine() {
    if (!m_lineOpen) return;
    m_out << std::endl;
    m_lineOpen = false;
}

}  // namespace updater::cli
