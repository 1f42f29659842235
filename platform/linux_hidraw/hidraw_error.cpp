/*
 * Turns the outcome of a failed call into a filled error value. Failures on an open device share
 * one errno mapping, while a failed open has its own, since it reports a different set of kinds.
 * For device errors a missing node overrides everything else, so an unplugged device counts as
 * removed even when the call merely ran out of time.
 */
#include "platform/linux_hidraw/hidraw_error.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace updater {

namespace {

DeviceErrorKind KindOfErrno(int code) {
    switch (code) {
    case ENODEV:
    case ENOENT:
    case ENXIO:
    case ESHUTDOWN:
        return DeviceErrorKind::kRemoved;
    case ETIMEDOUT:
        return DeviceErrorKind::kTimedOut;
    // usbhid answers a stalled request with EPIPE: the device turned it down.
    case EPIPE:
    case EACCES:
    case EPERM:
        return DeviceErrorKind::kRefused;
    default:
        return DeviceErrorKind::kIo;
    }
}

}  // namespace

DeviceError HidrawError(int errnoCode, bool nodePresent) {
    DeviceError error;
    // ETIMEDOUT gives kTimedOut while the node exists and kRemoved once it is gone; the code and
    // its text below keep the original errno either way.
    error.kind = nodePresent ? KindOfErrno(errnoCode) : DeviceErrorKind::kRemoved;
    error.systemCode = errnoCode;
    error.systemText = std::generic_category().message(errnoCode);
    return error;
}

DeviceError HidrawTimeout(bool nodePresent) {
    DeviceError error;
    error.kind = nodePresent ? DeviceErrorKind::kTimedOut : DeviceErrorKind::kRemoved;
    return error;
}

DeviceError HidrawShortWrite(std::size_t written, std::size_t size, bool nodePresent) {
    DeviceError error;
    error.kind = nodePresent ? DeviceErrorKind::kIo : DeviceErrorKind::kRemoved;
    // A short write sets no errno, so the counts go into the text instead, as in "wrote 64 of 65
    // bytes".
    error.systemText = "wrote " + std::to_string(written) + " of " + std::to_string(size) + " bytes";
    return error;
}

OpenError HidrawOpenError(int errnoCode) {
    OpenError error;
    // ESHUTDOWN, which means removed on an open device, is not singled out here and ends as
    // kOther.
    error.kind = errnoCode == EACCES || errnoCode == EPERM ? OpenErrorKind::kPermissionDenied
                 : errnoCode == ENOENT || errnoCode == ENODEV || errnoCode == ENXIO ? OpenErrorKind::kGone
                 : errnoCode == EBUSY                                              ? OpenErrorKind::kBusy
                                                                                   : OpenErrorKind::kOther;
    error.systemCode = errnoCode;
    error.systemText = std::generic_category().message(errnoCode);
    return error;
}

}  // namespace updater
