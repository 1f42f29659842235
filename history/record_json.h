// A history record as one line of JSON, and back.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "history/update_record.h"

namespace updater {

// The version of the record's layout, in every line's "format". A reader
// skips lines of any other version rather than misread them. A field added
// within a version is one an older reader can do without, and a line
// written before it reads with it empty.
inline constexpr int kHistoryFormat = 1;

nlohmann::ordered_json RecordToJson(const UpdateRecord& record);
// A record's `detail`, as `update`'s JSON gives it too.
nlohmann::ordered_json FailureDetailToJson(const FailureDetail& detail);
// The record's line, with its newline.
std::string RecordLine(const UpdateRecord& record);
// Nothing for a line that is not a whole record of kHistoryFormat.
std::optional<UpdateRecord> ParseRecordLine(std::string_view line);

}  // namespace updater
