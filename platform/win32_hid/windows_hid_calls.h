// The HID calls of the seam on the real Windows services.
#pragma once

#include <memory>

#include "platform/win32_hid/hid_calls.h"

namespace updater::win32 {

std::shared_ptr<HidCalls> MakeWindowsHidCalls();

}  // namespace updater::win32
