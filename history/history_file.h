// The history as a JSON Lines file, one record a line (record_json.h). Two
// programs may append at once: each record goes out in one append, under a
// lock that also covers keeping the file to its newest records, which
// rewrites it into a new file renamed over the old one.
#pragma once

#include <cstddef>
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
    explicit JsonLinesHistoryFile(std::filesystem::path path, std::size_t maxRecords = kHistoryMaxRecords)
        : m_path(std::move(path)), m_maxRecords(maxRecords) {}

    const std::filesystem::path& Path() const { return m_path; }
    std::optional<HistoryError> Append(const UpdateRecord& record) override;
    ReadResult Read() override;

private:
    std::filesystem::path m_path;
    std::size_t m_maxRecords;
};

}  // namespace updater
