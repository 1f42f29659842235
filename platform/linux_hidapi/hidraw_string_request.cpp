#include "platform/linux_hidapi/hidraw_string_request.h"

namespace updater {

// Without the USB route, the request cannot be sent; its result is never
// examined, so failing is harmless.
bool HidrawStringRequest(const std::string&, std::uint32_t, std::span<std::uint8_t>) { return false; }

}  // namespace updater
