// The history as a JSON Lines file, one record a line (record_json.h). Two
// programs may append at once: each record goes out in one append, under a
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
#include <string>

#include "history/history_store.h"

namespace updater {

inline constexpr std::size_t kHistoryMaxRecords = 1000;

// A path as UTF-8 text, for messages: Windows paths may hold what the ANSI
// code page cannot spell.
std::string PathText(const std::filesystem::path& path);

class JsonLinesHistoryFile final : public HistoryStore {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    explicit JsonLinesHistoryFile(std::filesystem::path path, std::size_t maxRecords = kHistoryMaxRecords,
                                  Now now = std::chrono::system_clock::now)
        : m_path(std::move(path)), m_maxRecords(maxRecords), m_now(std::move(now)) {}

    const std::filesystem::path& Path() const { return m_path; }
    // Stamps the record's time as it is written.
    std::optional<HistoryError> Append(const UpdateRecord& record) override;
    ReadResult Read(std::size_t newest = kHistoryMaxRecords, const RecordFilter& wanted = {}) override;

private:
    std::filesystem::path m_path;
    std::size_t m_maxRecords;
    Now m_now;
};

}  // namespace updater
