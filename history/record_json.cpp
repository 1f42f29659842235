#include "history/record_json.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "common/hex_text.h"
#include "common/parse_number.h"

namespace updater {

namespace {

using Json = nlohmann::ordered_json;

// Only a JSON string is accepted, as ReleaseText writes it; a bare number gives nothing.
std::optional<std::uint32_t> ParseRelease(const Json& value) {
    std::uint32_t release = 0;
    if (!value.is_string() || !ParseUnsigned(value.get<std::string>(), 0xFFFF, release)) return std::nullopt;
    return release;
}

template <class T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json ReleaseOrNull(const std::optional<std::uint32_t>& release) {
    return release ? Json(Hex16(*release)) : Json(nullptr);
}

// A whole number that fits T, or a throw that makes the line corrupt. The
// library's own get<> converts a fraction or an out-of-range number without
// a check, which is undefined for a line a newer or broken writer left.
template <class T>
T IntegerIn(const Json& value) {
    using Limits = std::numeric_limits<T>;
    // The library stores a parsed non-negative integer as unsigned, and is_number_integer() is
    // true for those as well, so this test must come first. For a uint32_t, 4294967295 passes here
    // and 4294967296 falls through to the throw.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(Limits::max())) return static_cast<T>(number);
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // The sign is checked before the cast to unsigned, where -5 would turn into a huge number
        // and fail the upper limit. For an unsigned T the minimum is 0, so -1 is refused. A
        // fraction such as 1.5 enters neither branch and reaches the throw.
        if (number >= static_cast<std::int64_t>(Limits::min()) &&
            (number < 0 || static_cast<std::uint64_t>(number) <= static_cast<std::uint64_t>(Limits::max())))
            return static_cast<T>(number);
    }
    throw std::out_of_range("not a whole number in range");
}

// A field that may be null: nothing when it is, else the value; throws on a
// value of the wrong type, which makes the line corrupt.
template <class T>
std::optional<T> Nullable(const Json& json, const char* name) {
    // at() throws when the key is absent, so only an explicit null reads as nothing.
    const Json& value = json.at(name);
    if (value.is_null()) return std::nullopt;
    if constexpr (std::is_integral_v<T>) {
        return IntegerIn<T>(value);
    } else {
        return value.get<T>();
    }
}

// A field that a record of this format written before it existed lacks:
// absent reads as null.
template <class T>
std::optional<T> Added(const Json& json, const char* name) {
    return json.contains(name) ? Nullable<T>(json, name) : std::nullopt;
}

std::optional<std::uint32_t> NullableRelease(const Json& json, const char* name) {
    const Json& value = json.at(name);
    if (value.is_null()) return std::nullopt;
    auto release = ParseRelease(value);
    // Returning the empty optional would make a malformed release look like a null one, so it
    // throws instead.
    if (!release) throw std::invalid_argument(name);
    return release;
}

FailureDetail ParseDetail(const Json& json) {
    FailureDetail detail;
    detail.step = json.at("step").get<std::string>();
    detail.report = Nullable<std::uint32_t>(json, "report");
    detail.block = Nullable<std::uint32_t>(json, "block");
    detail.dataReport = Added<std::uint32_t>(json, "data_report");
    detail.direction = Added<std::string>(json, "direction");
    detail.kind = json.at("kind").get<std::string>();
    detail.systemCode = Added<std::int64_t>(json, "system_code");
    detail.systemError = Nullable<std::string>(json, "system_error");
    return detail;
}

}  // namespace

Json FailureDetailToJson(const FailureDetail& detail) {
    Json json;
    json["step"] = detail.step;
    json["report"] = OrNull(detail.report);
    json["block"] = OrNull(detail.block);
    json["data_report"] = OrNull(detail.dataReport);
    json["direction"] = OrNull(detail.direction);
    json["kind"] = detail.kind;
    json["system_code"] = OrNull(detail.systemCode);
    json["system_error"] = OrNull(detail.systemError);
    return json;
}

Json RecordToJson(const UpdateRecord& record) {
    Json json;
    json["format"] = kHistoryFormat;
    json["time"] = record.time;
    json["program"] = record.program;
    json["version"] = record.version;
    json["product"] = record.product;
    // A record made without the lasting name names its device by its node.
    json["device"] = record.device.empty() ? record.devicePath : record.device;
    json["device_path"] = record.devicePath;
    json["emulated"] = record.emulated;
    json["release_before"] = ReleaseOrNull(record.releaseBefore);
    json["release_after"] = ReleaseOrNull(record.releaseAfter);
    json["release_packaged"] = Hex16(record.releasePackaged);
    json["result"] = record.result;
    json["failed_step"] = OrNull(record.failedStep);
    json["detail"] = record.detail ? FailureDetailToJson(*record.detail) : Json(nullptr);
    json["duration_ms"] = record.durationMs;
    json["finish_sent"] = record.finishSent;
    json["interrupted"] = record.interrupted;
    return json;
}

// Paths and texts from the system may not be UTF-8: replaced rather than
// thrown over, so the record is still written.
std::string RecordLine(const UpdateRecord& record) {
    return RecordToJson(record).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<UpdateRecord> ParseRecordLine(std::string_view line) {
    const Json json = Json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    try {
        const Json& format = json.at("format");
        if (IntegerIn<int>(format) != kHistoryFormat) return std::nullopt;
        UpdateRecord record;
        record.time = json.at("time").get<std::string>();
        record.program = json.at("program").get<std::string>();
        record.version = json.at("version").get<std::string>();
        record.product = json.at("product").get<std::string>();
        record.devicePath = json.at("device_path").get<std::string>();
        record.device = json.contains("device") ? json.at("device").get<std::string>() : record.devicePath;
        record.emulated = json.at("emulated").get<bool>();
        record.releaseBefore = NullableRelease(json, "release_before");
        record.releaseAfter = NullableRelease(json, "release_after");
        const auto packaged = ParseRelease(json.at("release_packaged"));
        if (!packaged) return std::nullopt;
        record.releasePackaged = *packaged;
        record.result = json.at("result").get<std::string>();
        record.failedStep = Nullable<std::string>(json, "failed_step");
        if (const Json& detail = json.at("detail"); !detail.is_null()) record.detail = ParseDetail(detail);
        record.durationMs = IntegerIn<std::int64_t>(json.at("duration_ms"));
        record.finishSent = json.at("finish_sent").get<bool>();
        record.interrupted = json.at("interrupted").get<bool>();
        return record;
    } catch (const std::exception&) {
        return std::nullopt;  // a field missing or of the wrong type
    }
}

}  // namespace updater
