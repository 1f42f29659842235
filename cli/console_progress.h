// The update's progress on a terminal: one line, redrawn in place.
#pragma once

#include <ostream>
#include <string>

namespace updater::cli {

class ConsoleProgress {
public:
    explicit ConsoleProgress(std::ostream& out) : m_out(out) {}

    void Start(int range);
    void Step();
    // Ends the line if it is open, so that whatever is printed next starts
    // on a line of its own.
    void End();

private:
    void Draw();

    std::ostream& m_out;
    int m_range = 0;
    int m_pos = 0;
    bool m_lineOpen = false;
};

// The bar for a position within [low, high]: "[####......]  12/31  38%".
std::string FormatProgressBar(int low, int high, int pos, int width = 30);

}  // namespace updater::cli
