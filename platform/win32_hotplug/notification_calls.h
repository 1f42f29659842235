// The seam between the Windows hotplug source and Windows: device
// notification (un)registration for the HID interface class, the
// WM_DEVICECHANGE broadcast header, and a message-only window with its
// message loop, in portable types. The source's own logic is tested against
// a fake on any host; the Windows side is windows_notification_calls.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace updater::win32 {

using WindowHandle = void*;        // HWND
using NotificationHandle = void*;  // HDEVNOTIFY

// WM_DEVICECHANGE's wParam values and the broadcast header's device type the
// source reacts to (dbt.h; the Windows side checks them against the SDK's).
inline constexpr std::uintptr_t kDbtDeviceArrival = 0x8000;
inline constexpr std::uintptr_t kDbtDeviceRemoveComplete = 0x8004;
inline constexpr std::uint32_t kDbtDevTypDeviceInterface = 5;

class NotificationCalls {
public:
    virtual ~NotificationCalls() = default;

    // RegisterDeviceNotificationA on `window` for the HID interface class
    // (HidD_GetHidGuid). Nothing when it fails.
    virtual std::optional<NotificationHandle> RegisterHidNotification(WindowHandle window) = 0;
    // UnregisterDeviceNotification.
    virtual void Unregister(NotificationHandle notification) = 0;

    // The dbch_devicetype of the DEV_BROADCAST_HDR that WM_DEVICECHANGE's
    // lParam points to; 0 when lParam is null.
    virtual std::uint32_t BroadcastDeviceType(std::intptr_t lParam) = 0;

    // A message-only window owned by the calling thread; its WM_DEVICECHANGE
    // messages go to `onDeviceChange(wParam, lParam)` on that thread.
    // Nothing when it cannot be created.
    virtual std::optional<WindowHandle> CreateMessageWindow(
        std::function<void(std::uintptr_t, std::intptr_t)> onDeviceChange) = 0;
    // Runs the calling thread's message loop until `window` is closed.
    virtual void RunMessageLoop(WindowHandle window) = 0;
    // Asks, from any thread, `window`'s thread to destroy it and leave its loop.
    virtual void CloseMessageWindow(WindowHandle window) = 0;
};

}  // namespace updater::win32
