// The hotplug source on Windows (7 and later): RegisterDeviceNotification
// for the HID interface class. The programs, dialogs and command line alike,
// use a message-only window on a thread of the source's own
// (MakeMessageWindowHotplugSource); the variant on a given window is kept
// for a window that forwards its WM_DEVICECHANGE itself.
#pragma once

#include <cstdint>
#include <memory>

#include "common/clock.h"
#include "device/hotplug_source.h"
#include "platform/win32_hotplug/notification_calls.h"

namespace updater::win32 {

class Win32HotplugSource : public HotplugSource {
public:
    // WM_DEVICECHANGE's wParam and lParam, as the window procedure got them:
    // a HID interface's arrival or removal is one raw event.
    virtual void OnDeviceChange(std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// On `window` (the dialog's), whose procedure forwards WM_DEVICECHANGE to
// OnDeviceChange. `clock` times the coalescing and must outlive the source.
std::unique_ptr<Win32HotplugSource> MakeWindowHotplugSource(std::shared_ptr<NotificationCalls> calls, Clock& clock,
                                                            WindowHandle window);

// On a message-only window of its own, on its own thread.
std::unique_ptr<Win32HotplugSource> MakeMessageWindowHotplugSource(std::shared_ptr<NotificationCalls> calls,
                                                                   Clock& clock);

}  // namespace updater::win32
