// The progress of update --all, one row per device. On a terminal: one
// line each (its name, its block count, its result), redrawn in place; what
// the devices say meanwhile is held until the rows are done, so it does not
// tear them. Elsewhere: plain lines as they come, each naming its device.
// Every call may come from any device's thread.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace updater::cli {

class MultiProgress {
public:
    enum class Style { kRows, kLines, kQuiet };
    // `columns`: the terminal's width now, or nothing when it cannot be told.
    MultiProgress(std::ostream& out, std::ostream& err, Style style, std::string programName,
                  std::function<std::optional<int>()> columns);

    // Before any device's job starts.
    std::size_t Add(std::string name);
    void Started(std::size_t row, int range);
    void Step(std::size_t row);
    // The device's result, in a few words: "verified", "failed at block 12".
    void Ended(std::size_t row, const std::string& result);
    // A line of the device's for standard output, and one for standard error.
    void Say(std::size_t row, const std::string& line);
    void Tell(std::size_t row, const std::string& line);
    // The rows' last drawing, then what was held back.
    void Close();

    // The row of one device: "usb:0-1   block 12 of 30", fitted to `columns` - 1.
    static std::string FormatRow(const std::string& name, std::size_t nameWidth, const std::string& state,
                                 int columns);

private:
    struct Row {
        std::string name;
        std::string state = "waiting";
        int range = 0;
        int done = 0;
        int tenthsShown = 0;
    };
    void DrawLocked();

    std::ostream& m_out;
    std::ostream& m_err;
    const Style m_style;
    const std::string m_programName;
    std::function<std::optional<int>()> m_columns;
    std::mutex m_mutex;
    std::vector<Row> m_rows;
    std::size_t m_drawnRows = 0;
    std::vector<std::pair<bool, std::string>> m_held;  // (to standard error, line)
};

// A device's standard error for update --all: whole lines, each told through
// `tell` as it ends; Finish tells a last unended one.
class DeviceLines final : public std::ostream {
public:
    explicit DeviceLines(std::function<void(const std::string&)> tell);
    void Finish();

private:
    class Buffer final : public std::stringbuf {
    public:
        // `ate`: what is kept of an unended line is written on after, not over.
        explicit Buffer(std::function<void(const std::string&)> tell)
            : std::stringbuf(std::ios_base::out | std::ios_base::ate), m_tell(std::move(tell)) {}
        int sync() override;
        void TellRest();

    private:
        std::function<void(const std::string&)> m_tell;
    };
    Buffer m_buffer;
};

}  // namespace updater::cli
