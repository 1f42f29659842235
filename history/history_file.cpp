/*
 * Adds records to a JSON Lines file and reads the newest ones back. Append makes the folder, then
 * hands a callback that makes the line to AppendUnderLock, which locks, writes and trims; Read
 * takes no lock and walks the lines from the file's end until it has enough. Both report a failure
 * as a HistoryError that names the path.
 */
#include "history/history_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "history/history_file_io.h"
#include "history/history_tail.h"
#include "history/record_json.h"
#include "history/utc_time.h"

namespace updater {

std::filesystem::path LockPathOf(const std::filesystem::path& path) {
    // Added to the whole name, so history.jsonl gives history.jsonl.lock in the same folder.
    return std::filesystem::path(path).concat(".lock");
}

std::filesystem::path TrimPathOf(const std::filesystem::path& path) {
    return std::filesystem::path(path).concat(".trim");
}

std::optional<HistoryError> JsonLinesHistoryFile::Append(const UpdateRecord& record) {
    std::error_code created;
    std::filesystem::create_directories(m_path.parent_path(), created);
    if (created) return HistoryError{PathText(m_path.parent_path()), created.message()};
    return AppendUnderLock(
        m_path,
        [&] {
            UpdateRecord stamped = record;
            stamped.time = UtcIsoTime(m_now());
            return RecordLine(stamped);
        },
        m_maxRecords);
}

JsonLinesHistoryFile::ReadResult JsonLinesHistoryFile::Read(std::size_t newest, const RecordFilter& wanted) {
    ReadResult result;
    std::error_code error;
    const auto status = std::filesystem::status(m_path, error);
    // Tested before the error code, which a missing path may set as well.
    if (status.type() == std::filesystem::file_type::not_found) return result;
    if (error) {
        result.error = HistoryError{PathText(m_path), error.message()};
        return result;
    }
    if (!std::filesystem::is_regular_file(status)) {
        result.error = HistoryError{PathText(m_path), std::filesystem::is_directory(status)
                                                          ? std::make_error_code(std::errc::is_a_directory).message()
                                                          : std::string("not a regular file")};
        return result;
    }
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        result.error = HistoryError{PathText(m_path), std::generic_category().message(errno)};
        return result;
    }
    HistoryLinesBackwards lines(in);
    std::vector<UpdateRecord> newestFirst;
    // Only records the filter takes count towards `newest`; rejected ones let the walk go further
    // back.
    while (newestFirst.size() < newest) {
        auto line = lines.Previous();
        if (!line) break;
        if (line->tooLong) {
            ++result.contents.skipped;
            continue;
        }
        if (line->text.empty()) continue;
        auto record = ParseRecordLine(line->text);
        if (!record) {
            ++result.contents.skipped;
            continue;
        }
        if (!wanted || wanted(*record)) newestFirst.push_back(std::move(*record));
    }
    // A failed read drops the records collected so far; only the skipped count stays in the
    // result.
    if (lines.Failed()) {
        result.error = HistoryError{PathText(m_path), "could not be read"};
        return result;
    }
    // Collected newest first, handed over oldest first: C, B, A becomes A, B, C.
    result.contents.records.assign(std::make_move_iterator(newestFirst.rbegin()),
                                   std::make_move_iterator(newestFirst.rend()));
    return result;
}

}  // namespace updater
