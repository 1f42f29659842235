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
#include <deque>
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

// How many of the latest lines a trace keeps for reading back: two whole
// updates of the larger product with room to spare, so that a test reads a
// run back entire; older lines are dropped, so a trace that lives for days
// holds no more than this. The file and the sink get every line.
inline constexpr std::size_t kKeptTraceLines = 8192;

// Lines of each kind over the trace's whole life, whatever was dropped.
struct WireTraceCounts {
    std::uint64_t writes = 0;
    std::uint64_t failedWrites = 0;
    std::uint64_t reads = 0;
    std::uint64_t failedReads = 0;
    std::uint64_t stringRequests = 0;
    std::uint64_t comments = 0;
    std::uint64_t Lines() const { return writes + failedWrites + reads + failedReads + stringRequests + comments; }
    bool operator==(const WireTraceCounts&) const = default;
};

class WireTrace {
public:
    // Every line goes to `sink` when given, and to the file once opened, as
    // it is recorded; the latest `keptLines` of them are also kept here.
    explicit WireTrace(std::ostream* sink = nullptr, std::size_t keptLines = kKeptTraceLines)
        : m_keptLines(keptLines), m_sink(sink) {}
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

    // The kept lines, oldest first.
    std::vector<std::string> Lines() const;
    WireTraceCounts Counts() const;
    // Keeps at most `lines` from now on, dropping the oldest beyond it.
    void KeepLast(std::size_t lines);
    // Forgets the kept lines; the counts and the file go on.
    void Clear();

private:
    void Add(std::uint64_t WireTraceCounts::*kind, std::string_view head, std::string_view body);
    void KeepLocked(std::string_view head, std::string_view body);
    void DropOldestLocked();

    mutable std::mutex m_mutex;
    // The latest m_keptLines lines, oldest first.
    std::deque<std::string> m_lines;
    std::size_t m_keptLines;
    WireTraceCounts m_counts;
    std::ostream* m_sink;
    std::FILE* m_file = nullptr;
    std::string m_fileError;
};

}  // namespace updater
