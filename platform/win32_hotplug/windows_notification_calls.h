// The notification calls of the seam on the real Windows services.
#pragma once

#include <memory>

#include "platform/win32_hotplug/notification_calls.h"

namespace updater::win32 {

std::shared_ptr<NotificationCalls> MakeWindowsNotificationCalls();

// The window class of the message-only windows (for finding one in checks).
inline constexpr const char* kHotplugWindowClass = "UpdaterHotplugWindow";

}  // namespace updater::win32
