// The time of a history record: UTC, ISO 8601, to the millisecond.
#pragma once

#include <chrono>
#include <string>

namespace updater {

// "2026-12-15T21:32:28.123Z"
std::string UtcIsoTime(std::chrono::system_clock::time_point time);

}  // namespace updater
