// The update history: every update attempt that reached a device leaves one
// record, kept in a JSON Lines file, one record a line (record_json.h). Every
// program writes and reads it through this class. Two programs may append at
// once: each record goes out in one append, under a
// lock that also covers keeping the file to its newest records, which
// rewrites it into a new file renamed over the old one. A record's time is
// taken under that lock, when it is written, so the file is in time order.
// Memory is bounded by what a reader keeps, whatever the file's size: it is
// read from its end, and trimmed a chunk at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "history/update_record.h"

namespace updater {

// Why the history could not be written or read, to be told as a note: the
// history never changes an update's result.
struct HistoryError {
    std::string where;   // the file
    std::string reason;  // the system's text
};

struct HistoryContents {
    std::vector<UpdateRecord> records;  // oldest first
    // Lines that were no record of the known format (cut short, changed by
    // hand, written by a later version); left out, never fatal.
    std::size_t skipped = 0;
};

inline constexpr std::size_t kHistoryMaxRecords = 1000;

class JsonLinesHistoryFile {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    explicit JsonLinesHistoryFile(std::filesystem::path path, std::size_t maxRecords = kHistoryMaxRecords,
                                  Now now = std::chrono::system_clock::now)
        : m_path(std::move(path)), m_maxRecords(maxRecords), m_now(std::move(now)) {}

    const std::filesystem::path& Path() const { return m_path; }
    // Stamps the record's time as it is written.
    std::optional<HistoryError> Append(const UpdateRecord& record);
    // No history yet is an empty one, not an error; a path that is no file
    // (a folder, a device) is an error. The newest `newest` records that
    // `wanted` takes (all, when it is empty), oldest first; `skipped`
    // counts the lines seen on the way that were no record.
    struct ReadResult {
        HistoryContents contents;
        std::optional<HistoryError> error;
    };
    using RecordFilter = std::function<bool(const UpdateRecord&)>;
    ReadResult Read(std::size_t newest = kHistoryMaxRecords, const RecordFilter& wanted = {});

private:
    std::filesystem::path m_path;
    std::size_t m_maxRecords;
    Now m_now;
};

}  // namespace updater
