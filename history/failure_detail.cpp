/*
 * Turns a device error into the history's form, leaving out what the error does not know: report 0
 * yields neither a report number nor a direction, while the other fields are copied as they are.
 */
#include "history/failure_detail.h"

namespace updater {

const char* ExchangeDirection(const DeviceError& error) {
    if (error.report == 0) return nullptr;
    return error.reply ? kDirectionRead : kDirectionWrite;
}

FailureDetail FailureDetailFrom(std::string step, const DeviceError& error) {
    FailureDetail detail;
    detail.step = std::move(step);
    if (error.report != 0) detail.report = error.report;
    if (const char* direction = ExchangeDirection(error)) detail.direction = direction;
    detail.block = error.block;
    detail.dataReport = error.dataReport;
    detail.kind = DeviceErrorKindName(error.kind);
    detail.systemCode = error.systemCode;
    detail.systemError = error.systemText;
    return detail;
}

}  // namespace updater
