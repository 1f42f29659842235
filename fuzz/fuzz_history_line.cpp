// A line of the update history, which any program may find written by
// another version or cut short by a full disk: what is read writes back as a
// line that reads the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "history/record_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace updater;
    using fuzz::Require;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto record = ParseRecordLine(line);
    if (!record) return 0;
    const std::string written = RecordLine(*record);
    Require(!written.empty() && written.back() == '\n', "a record line without its newline");
    Require(written.find('\n') == written.size() - 1, "a record over more than one line");
    const auto again = ParseRecordLine(std::string_view(written).substr(0, written.size() - 1));
    Require(again.has_value(), "a record's own line does not read");
    Require(RecordLine(*again) == written, "a record changes when read back");
    return 0;
}
