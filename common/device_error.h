// Why an exchange with a device failed, as a value. The adapter that saw the
// failure says what kind it was and keeps the system's own code and text;
// each layer above adds what it knows of where it happened (the report of
// the run, the block). No text is made here: the front end chooses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace updater {

enum class DeviceErrorKind {
    kRemoved,   // the device is gone (unplugged, or its node vanished)
    kTimedOut,  // it did not take the report, or did not answer, in time
    kRefused,   // it turned the report down (a stalled request, no permission)
    kIo,        // any other failure of the transfer
    kMismatch,  // it answered, but not what the package holds (a checksum)
};

struct DeviceError {
    DeviceErrorKind kind = DeviceErrorKind::kIo;
    // The system's error code (errno, GetLastError) and its text, where the
    // system gave one; the emulated device's faults have neither.
    std::optional<std::int64_t> systemCode;
    std::optional<std::string> systemText;
    // The output report of the run the failure belongs to, from 1 (the one
    // that failed, or whose reply did not come); 0 until the link adds it.
    std::uint32_t report = 0;
    // Whether it was the read of that report's reply that failed, not the
    // report's write; the link adds it.
    bool reply = false;
    // The block being flashed, from 0, and the data report within its
    // window, from 1; the engine adds them.
    std::optional<std::uint32_t> block;
    std::optional<std::uint32_t> dataReport;
};

// The kind's name in records and JSON ("timed out").
constexpr const char* DeviceErrorKindName(DeviceErrorKind kind) {
    switch (kind) {
    case DeviceErrorKind::kRemoved: return "removed";
    case DeviceErrorKind::kTimedOut: return "timed out";
    case DeviceErrorKind::kRefused: return "refused";
    case DeviceErrorKind::kIo: return "I/O";
    case DeviceErrorKind::kMismatch: return "mismatch";
    }
    return "I/O";
}

// Success, or the error that ended an exchange.
class [[nodiscard]] DeviceStatus {
public:
    DeviceStatus() = default;
    DeviceStatus(DeviceError error) : m_error(std::move(error)) {}  // NOLINT: an error is a failed status

    static DeviceStatus Success() { return {}; }
    static DeviceStatus Failure(DeviceErrorKind kind) { return DeviceError{kind, {}, {}, 0, false, {}, {}}; }

    bool Ok() const { return !m_error; }
    explicit operator bool() const { return Ok(); }
    // Only on a failed status.
    const DeviceError& Error() const { return *m_error; }
    DeviceError& Error() { return *m_error; }

private:
    std::optional<DeviceError> m_error;
};

}  // namespace updater
