#include "history/history_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "history/history_file_io.h"
#include "history/record_json.h"

namespace updater {

std::optional<std::string> KeepNewestLines(const std::string& text, std::size_t maxLines) {
    std::size_t lines = 0;
    // From the end: the start of the newest `maxLines` lines. A last line
    // without its newline (an append cut short) counts as a line.
    std::size_t position = text.size();
    if (position > 0 && text.back() == '\n') --position;
    while (position > 0) {
        const std::size_t newline = text.rfind('\n', position - 1);
        if (newline == std::string::npos) return std::nullopt;
        if (++lines == maxLines) return text.substr(newline + 1);
        position = newline;
    }
    return std::nullopt;
}

std::optional<std::string> TrimmedText(const std::filesystem::path& path, std::size_t maxLines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return KeepNewestLines(text.str(), maxLines);
}

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path LockPathOf(const std::filesystem::path& path) {
    return std::filesystem::path(path).concat(".lock");
}

std::filesystem::path TrimPathOf(const std::filesystem::path& path) {
    return std::filesystem::path(path).concat(".trim");
}

std::optional<HistoryError> JsonLinesHistoryFile::Append(const UpdateRecord& record) {
    std::error_code created;
    std::filesystem::create_directories(m_path.parent_path(), created);
    if (created) return HistoryError{PathText(m_path.parent_path()), created.message()};
    return AppendUnderLock(m_path, RecordLine(record), m_maxRecords);
}

JsonLinesHistoryFile::ReadResult JsonLinesHistoryFile::Read() {
    ReadResult result;
    std::error_code error;
    if (!std::filesystem::exists(m_path, error)) return result;
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        result.error = HistoryError{PathText(m_path), std::strerror(errno)};
        return result;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string line;
    for (std::istringstream lines(text.str()); std::getline(lines, line);) {
        if (line.empty()) continue;
        if (auto record = ParseRecordLine(line))
            result.contents.records.push_back(std::move(*record));
        else
            ++result.contents.skipped;
    }
    return result;
}

}  // namespace updater
