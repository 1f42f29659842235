// The update history: every update attempt that reached a device leaves one
// record. Front ends write and read it through this port; where and how it
// is kept is the adapter's business (history_file.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

class HistoryStore {
public:
    virtual ~HistoryStore() = default;
    virtual std::optional<HistoryError> Append(const UpdateRecord& record) = 0;
    // No history yet is an empty one, not an error; a path that is no file
    // (a folder, a device) is an error. The newest `newest` records that
    // `wanted` takes (all, when it is empty), oldest first; `skipped`
    // counts the lines seen on the way that were no record.
    struct ReadResult {
        HistoryContents contents;
        std::optional<HistoryError> error;
    };
    using RecordFilter = std::function<bool(const UpdateRecord&)>;
    virtual ReadResult Read(std::size_t newest, const RecordFilter& wanted) = 0;
};

}  // namespace updater
