// What a terminal shows after a program has written to it, for the tests
// of what is redrawn in place.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace updater::testing {

// What a terminal shows after `written`: "\r" returns to the line's start,
// "\n" goes down a line, ESC [ N A up N lines, ESC [ K erases to the end;
// other characters overwrite what is under them. Trailing spaces dropped.
inline std::vector<std::string> Screen(const std::string& written) {
    std::vector<std::string> lines(1);
    std::size_t row = 0, column = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            if (++row == lines.size()) lines.emplace_back();
            column = 0;
        } else if (written.compare(i, 3, "\x1b[K") == 0) {
            lines[row].resize(std::min(lines[row].size(), column));
            i += 2;
        } else if (c == '\x1b' && i + 1 < written.size() && written[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < written.size() && std::isdigit(static_cast<unsigned char>(written[end]))) ++end;
            EXPECT_EQ(written[end], 'A') << "only cursor-up and erase are used";
            row -= std::min(row, static_cast<std::size_t>(std::stoul(written.substr(i + 2, end - i - 2))));
            i = end;
        } else {
            if (column < lines[row].size()) lines[row][column] = c;
            else lines[row].push_back(c);
            ++column;
        }
    }
    for (auto& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace updater::testing
