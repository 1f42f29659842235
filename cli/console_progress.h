// The update's progress. On a terminal: one line, redrawn in place, fitted
// to the terminal's width as it is at each step (so a resize is followed)
// and clearing what it overwrites. Elsewhere: a plain line at each tenth,
// for logs and scripts that read standard error.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace updater::cli {

// The engine's steps are one a block and one more for the release read back
// once every block is verified: "block 12 of 30" counts blocks only.
std::string ProgressCount(int done, int range);

// The bar line for `done` of `range` steps, at most `columns` - 1 wide (a
// line that fills the last column wraps on some terminals), padded with
// spaces to that width so it covers whatever it is drawn over.
std::string FormatProgressLine(int done, int range, int columns);

class ConsoleProgress {
public:
    enum class Style { kBar, kTenths };
    // `columns`: the terminal's width now, or nothing when it cannot be told.
    // `eraseToEnd`: the terminal takes "erase to the end of the line" (ESC [ K),
    // which also clears what a narrowed window left in its last column.
    ConsoleProgress(std::ostream& out, Style style, std::string programName,
                    std::function<std::optional<int>()> columns, bool eraseToEnd = false);

    void Start(int range);
    void Step();
    // Ends the bar's line if it is open, so that whatever is printed next
    // starts on a line of its own.
    void End();

private:
    void Draw();

    std::ostream& m_out;
    Style m_style;
    std::string m_programName;
    std::function<std::optional<int>()> m_columns;
    bool m_eraseToEnd;
    int m_range = 0;
    int m_pos = 0;
    int m_tenthsShown = 0;
    bool m_lineOpen = false;
};

// The width of the terminal standard output is on, where it is one.
std::optional<int> StandardOutputColumns();
// Whether that terminal takes ESC [ K (not a "dumb" one, nor a console that
// would print it).
bool StandardOutputErasesLines();

}  // namespace updater::cli
