#include "cli/failure_texts.h"

#include "history/failure_detail.h"

namespace updater::cli {

namespace {

// What the report at fault was, after its block.
std::string ReportRole(UpdateStep step, const DeviceError& error) {
    switch (step) {
    case UpdateStep::kReadRelease: return "release query";
    case UpdateStep::kErase: return "erase command";
    case UpdateStep::kData: return "data report " + std::to_string(error.dataReport.value_or(0));
    case UpdateStep::kWrite: return "write command";
    case UpdateStep::kChecksumRead: return "checksum query";
    case UpdateStep::kChecksum: return "checksum reply";
    case UpdateStep::kReadReleaseAfter: return "release query after flashing";
    default: return "";
    }
}

std::string Cause(const DeviceError& error) {
    switch (error.kind) {
    case DeviceErrorKind::kRemoved: return "the device was removed";
    case DeviceErrorKind::kTimedOut:
        // The reply flag tells which half of the exchange ran out of time: waiting for the answer
        // or handing over the report.
        return error.reply ? "the device's reply did not come in time" : "the device did not take the report in time";
    case DeviceErrorKind::kRefused: return "the device refused the report";
    case DeviceErrorKind::kIo: return error.reply ? "the reply could not be read" : "the report could not be sent";
    case DeviceErrorKind::kMismatch: return "the device's checksum differs from the package's";
    }
    // Reached only by a kind outside the cases above; with no default there, a compiler can warn
    // when a new kind is added.
    return "the report could not be sent";
}

}  // namespace

std::string FailurePlaceText(const UpdateOutcome& outcome) {
    if (outcome.Result() != UpdateResult::kFailed || !outcome.failure) return "";
    const DeviceError& error = *outcome.failure;
    std::string text = "report " + std::to_string(error.report) + " of " + std::to_string(outcome.reportsPlanned) + " (";
    if (error.block) text += "block " + std::to_string(*error.block) + ", ";
    text += ReportRole(outcome.failedStep, error) + "): " + Cause(error);
    if (const auto system = SystemErrorText(error)) text += " (" + *system + ")";
    return text;
}

}  // namespace updater::cli
