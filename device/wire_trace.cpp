/*
 * Turns each exchange into one text line and hands it to the sink, the file and a bounded list in
 * memory. The public recording methods choose a counter and a prefix and meet in Add, which does
 * all the output under one mutex, so lines from several threads do not mix. The sink belongs to
 * the caller; the file is owned and closed here.
 */
#include "device/wire_trace.h"

#include <cerrno>
#include <cstring>

#include "common/hex_text.h"

namespace updater {

std::string HexReport(const HidReport& report) { return HexLowerBytes(report); }

WireTrace::~WireTrace() {
    if (m_file) std::fclose(m_file);
}

bool WireTrace::OpenFile(const std::string& path, std::string& reason) {
    std::lock_guard lock(m_mutex);
    errno = 0;
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!file) {
        // fopen("") fails without touching errno on some C libraries.
        reason = std::strerror(path.empty() || errno == 0 ? ENOENT : errno);
        return false;
    }
    // The old file is closed once the new one is open, so a failed open leaves the current trace
    // running. Clearing the error lets Add write again.
    if (m_file) std::fclose(m_file);
    m_file = file;
    m_fileError.clear();
    return true;
}

std::string WireTrace::FileError() const {
    std::lock_guard lock(m_mutex);
    return m_fileError;
}

void WireTrace::Write(const HidReport& report, bool ok) {
    Add(ok ? &WireTraceCounts::writes : &WireTraceCounts::failedWrites, ok ? "> " : ">! ", HexReport(report));
}

void WireTrace::Read(const HidReport* report) {
    if (report)
        Add(&WireTraceCounts::reads, "< ", HexReport(*report));
    else
        Add(&WireTraceCounts::failedReads, "<!", "");
}

void WireTrace::StringRequest(std::uint32_t index, std::size_t length) {
    // Both numbers are decimal: index 0x33 with a 7-byte buffer gives "S 51 7".
    Add(&WireTraceCounts::stringRequests, "S ", std::to_string(index) + " " + std::to_string(length));
}

void WireTrace::Comment(std::string_view text) { Add(&WireTraceCounts::comments, "# ", text); }

std::vector<std::string> WireTrace::Lines() const {
    std::lock_guard lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

WireTraceCounts WireTrace::Counts() const {
    std::lock_guard lock(m_mutex);
    return m_counts;
}

void WireTrace::KeepLast(std::size_t lines) {
    std::lock_guard lock(m_mutex);
    m_keptLines = lines;
    DropOldestLocked();
}

void WireTrace::Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

void WireTrace::Add(std::uint64_t WireTraceCounts::*kind, std::string_view head, std::string_view body) {
    std::lock_guard lock(m_mutex);
    // Counted ahead of any output, so a failed file write, a dropped line or Clear does not lower
    // the totals.
    ++(m_counts.*kind);
    if (m_sink) *m_sink << head << body << '\n';
    if (m_file && m_fileError.empty()) {
        // A failed write leaves the run as it is: the first reason is kept
        // for FileError, and the owner tells it once the run is over.
        errno = 0;
        // Any short write or failed flush ends the file's part. EIO stands in when errno was left
        // at 0, so that a failure has a system reason too.
        if (std::fwrite(head.data(), 1, head.size(), m_file) != head.size() ||
            std::fwrite(body.data(), 1, body.size(), m_file) != body.size() || std::fputc('\n', m_file) == EOF ||
            std::fflush(m_file) != 0)
            m_fileError = std::strerror(errno != 0 ? errno : EIO);
    }
    KeepLocked(head, body);
}

void WireTrace::KeepLocked(std::string_view head, std::string_view body) {
    // With nothing to keep, this avoids building a string that would be dropped at once.
    if (m_keptLines == 0) return;
    m_lines.emplace_back().assign(head).append(body);
    DropOldestLocked();
}

// The caller must already hold m_mutex, which is not recursive; a limit of 0 empties the list.
void WireTrace::DropOldestLocked() {
    while (m_lines.size() > m_keptLines) m_lines.pop_front();
}

}  // namespace updater
