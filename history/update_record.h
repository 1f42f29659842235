// One update attempt that reached a device, as the history keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace updater {

// Where and why an update failed; the history keeps it beside the result.
struct FailureDetail {
    std::string step;                         // the step that failed, e.g. "data"
    std::optional<std::uint32_t> report;      // the output report of the run, from 1
    std::optional<std::uint32_t> block;       // the block, from 0
    std::string kind;                         // "removed", "timed out", "refused", "I/O", ...
    std::optional<std::string> systemError;   // the system's text, where there is one
};

struct UpdateRecord {
    std::string time;     // UTC, ISO 8601 ("2026-12-15T21:32:28.123Z")
    std::string program;  // e.g. "receiver_updater_cli"
    std::string version;
    std::string product;  // e.g. "receiver"
    std::string devicePath;
    bool emulated = false;
    std::optional<std::uint32_t> releaseBefore;
    std::optional<std::uint32_t> releaseAfter;
    std::uint32_t releasePackaged = 0;
    std::string result;                     // its result's history text (update/update_result.h): "verified", ...
    std::optional<std::string> failedStep;  // nothing when no step failed
    std::optional<FailureDetail> detail;
    std::int64_t durationMs = 0;
    bool finishSent = false;
    bool interrupted = false;  // a signal (or its Windows counterpart) came during the run
};

}  // namespace updater
