/*
 * Joins the real Windows notification calls to a hotplug source that runs its own message-only
 * window and thread.
 */
#include "device/system_hotplug_source.h"

#include "platform/win32_hotplug/win32_hotplug_source.h"
#include "platform/win32_hotplug/windows_notification_calls.h"

namespace updater {

std::unique_ptr<HotplugSource> MakeSystemHotplugSource(Clock& clock) {
    return win32::MakeMessageWindowHotplugSource(win32::MakeWindowsNotificationCalls(), clock);
}

}  // namespace updater
