// The wire trace: one event a line.
//   "> " + 130 lowercase hex digits   an output report written
//   ">! " + hex                       a write that failed
//   "< " + hex                        an input report read
//   "<!"                              a read that failed or timed out
//   "S I L"                           an indexed string request (index, length)
//   "# ..."                           a comment
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "device/hid_report.h"

namespace updater {

std::string HexReport(const HidReport& report);

// Follows the `<` line of a reply that was taken off the input before a
// command, because it answered an earlier one.
inline constexpr const char* kStaleReplyComment = "stale reply, drained before the next command";

class WireTrace {
public:
    // Lines are kept in memory and, when given, also written to `sink`.
    explicit WireTrace(std::ostream* sink = nullptr) : m_sink(sink) {}
    ~WireTrace();
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    // Also writes every line to the file at `path`, created or emptied, and
    // flushes it line by line, so that a run cut short leaves whole lines.
    // False, with the system's reason, when the file can't be opened.
    bool OpenFile(const std::string& path, std::string& reason);
    // The first failed write to that file, with the system's reason; empty
    // when every line went out. Later lines are not tried once one failed.
    std::string FileError() const;

    void Write(const HidReport& report, bool ok);
    void Read(const HidReport* report);  // null: the read failed
    void StringRequest(std::uint32_t index, std::size_t length);
    void Comment(std::string_view text);

    std::vector<std::string> Lines() const;
    void Clear();

private:
    void Add(std::string line);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::ostream* m_sink;
    std::FILE* m_file = nullptr;
    std::string m_fileError;
};

}  // namespace updater
