#include "platform/linux_hidapi/hidraw_string_request.h"

#include "platform/linux_usb/usb_string_request.h"

namespace updater {

namespace {
// Bounds the control transfer like a report read.
constexpr unsigned kStringRequestTimeoutMs = 1000;
}  // namespace

bool HidrawStringRequest(const std::string& hidrawPath, std::uint32_t stringIndex,
                         std::span<std::uint8_t> buffer) {
    return UsbStringRequest(hidrawPath, stringIndex, buffer, kStringRequestTimeoutMs);
}

}  // namespace updater
