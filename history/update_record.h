// One update attempt that reached a device, as the history keeps it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace updater {

// Where and why an update failed; the history keeps it beside the result.
// A record written before `dataReport`, `direction` and `systemCode` were
// kept reads with them empty (and its `systemError` may end in its code).
struct FailureDetail {
    std::string step;                          // the step that failed, e.g. "data"
    std::optional<std::uint32_t> report;       // the output report of the run, from 1
    std::optional<std::uint32_t> block;        // the block, from 0
    std::optional<std::uint32_t> dataReport;   // the data report within the block's window, from 1
    std::optional<std::string> direction;      // kDirectionWrite or kDirectionRead
    std::string kind;                          // "removed", "timed out", "refused", "I/O", ...
    std::optional<std::int64_t> systemCode;    // errno, GetLastError, where the system gave one
    std::optional<std::string> systemError;    // the system's own words, where it gave them
};

// Which half of the exchange failed: the report's write, or the read of its reply.
inline constexpr const char* kDirectionWrite = "write";
inline constexpr const char* kDirectionRead = "read";

struct UpdateRecord {
    std::string time;     // UTC, ISO 8601 ("2026-12-15T21:32:28.123Z")
    std::string program;  // e.g. "receiver_updater_cli"
    std::string version;
    std::string product;  // e.g. "receiver"
    // The device's lasting name: where it is plugged in ("usb:1-2.3") when
    // that was known, else its node path. A record written before it was
    // kept reads with its node path here.
    std::string device;
    std::string devicePath;  // the node it was reached at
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
