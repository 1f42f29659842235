// The progress line: it fits the terminal as it is at each step, covers
// what it is drawn over, and counts the blocks it names.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "cli/console_progress.h"

namespace updater::cli {
namespace {

// What a terminal `columns` wide shows on the line of text written to it
// (and to what was written before, which it kept to its own width): "\r"
// returns to the line's start, each character overwrites the one under it,
// ESC [ K erases to the end.
std::string ShownLine(const std::string& written, std::size_t columns = 1000) {
    std::string line;
    std::size_t column = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (c == '\r') {
            column = 0;
        } else if (written.compare(i, 3, "\x1b[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else if (c == '\n') {
            break;
        } else {
            if (column < line.size()) line[column] = c;
            else line.push_back(c);
            ++column;
        }
    }
    line.resize(std::min(line.size(), columns));
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

TEST(ConsoleProgress, TheLineFitsTheTerminalAndCountsBlocks) {
    const struct {
        int done, range, columns;
        const char* shown;  // without the padding
    } cases[] = {
        {0, 31, 40, "[..................] block 0 of 30   0%"},
        {12, 31, 40, "[######...........] block 12 of 30  38%"},
        {30, 31, 40, "[################.] block 30 of 30  96%"},
        // The last step is the release read back: the end is reached.
        {31, 31, 40, "[#################] block 30 of 30 100%"},
        {12, 31, 80, "[######################...................................] block 12 of 30  38%"},
        // Too narrow for a bar worth the name: the count alone, cut to fit.
        {12, 31, 24, "block 12 of 30  38%"},
        {12, 31, 10, "block 12"},
        {52, 52, 30, "block 51 of 51 100%"},
    };
    for (const auto& c : cases) {
        const std::string line = FormatProgressLine(c.done, c.range, c.columns);
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.range) + " at " + std::to_string(c.columns));
        EXPECT_EQ(line.size(), static_cast<std::size_t>(c.columns - 1)) << "fills the line but its last column";
        EXPECT_EQ(ShownLine(line), c.shown);
    }
}

// Widened or narrowed between two steps, the terminal shows the newest line
// alone: nothing of an older, longer one is left beside it.
TEST(ConsoleProgress, ARedrawAfterAResizeCoversTheOldLine) {
    const std::vector<int> widths = {100, 40, 100, 60, 30};
    for (const bool erases : {true, false}) {
        std::ostringstream out;
        std::size_t step = 0;
        ConsoleProgress progress(out, ConsoleProgress::Style::kBar, "receiver_updater_cli",
                                 [&]() -> std::optional<int> { return widths[step]; }, erases);
        progress.Start(31);
        for (step = 1; step < widths.size(); ++step) {
            const std::size_t width = static_cast<std::size_t>(widths[step]);
            // The terminal keeps what fits its new width of the line shown.
            const std::string before = ShownLine(out.str(), width);
            out.str(before);
            out.seekp(0, std::ios::end);
            progress.Step();
            const std::string shown = ShownLine(out.str(), width);
            SCOPED_TRACE((erases ? "erasing, at width " : "padding, at width ") + std::to_string(width));
            if (erases || widths[step] >= widths[step - 1]) {
                EXPECT_EQ(shown, ShownLine(FormatProgressLine(static_cast<int>(step), 31, widths[step])));
            }
            EXPECT_EQ(shown.find(']'), shown.rfind(']')) << "two bars on one line: " << shown;
        }
    }
}

// Without a terminal: a plain line at each tenth, each a whole line, the
// last one at the end.
TEST(ConsoleProgress, WithoutATerminalALineEachTenth) {
    std::ostringstream out;
    ConsoleProgress progress(out, ConsoleProgress::Style::kTenths, "gamepad_updater_cli", nullptr);
    progress.Start(52);
    for (int i = 0; i < 52; ++i) progress.Step();
    progress.End();
    std::istringstream lines(out.str());
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);) shown.push_back(line);
    ASSERT_EQ(shown.size(), 10u) << out.str();
    EXPECT_EQ(shown.front(), "gamepad_updater_cli: block 6 of 51 verified, 11%");
    EXPECT_EQ(shown.back(), "gamepad_updater_cli: block 51 of 51 verified, 100%");
    EXPECT_EQ(out.str().find('\r'), std::string::npos);
}

}  // namespace
}  // namespace updater::cli
