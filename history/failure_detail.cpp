/*
 * Turns a device error into the fields kept for a failed step: FailureDetailFrom copies the step,
 * block and kind, and takes the system's part from SystemErrorText.
 */
#include "history/failure_detail.h"

namespace updater {

std::optional<std::string> SystemErrorText(const DeviceError& error) {
    std::optional<std::string> code;
    if (error.systemCode) code = "code " + std::to_string(*error.systemCode);
    if (error.systemText && code) return *error.systemText + " (" + *code + ")";
    if (error.systemText) return error.systemText;
    return code;
}

FailureDetail FailureDetailFrom(std::string step, const DeviceError& error) {
    FailureDetail detail;
    detail.step = std::move(step);
    // A report number of 0 leaves the field unset instead of recording a zero.
    if (error.report != 0) detail.report = error.report;
    detail.block = error.block;
    detail.kind = DeviceErrorKindName(error.kind);
    detail.systemError = SystemErrorText(error);
    return detail;
}

}  // namespace updater
