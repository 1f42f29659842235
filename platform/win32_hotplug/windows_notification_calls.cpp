/*
 * Runs a message-only window that passes device changes to a callback, and registers it for HID
 * interface events. CreateMessageWindow hands the callback to the window procedure through the
 * window's user data, where it stays until WM_NCDESTROY. RunMessageLoop has to run on the thread
 * that created the window, because the messages wait in that thread's queue. Closing starts with a
 * posted WM_CLOSE, which leads through WM_DESTROY to the quit message that ends the loop.
 */
#include "platform/win32_hotplug/windows_notification_calls.h"

#include <windows.h>
#include <dbt.h>
extern "C" {  // mingw-w64's hidsdi.h declares its functions without C linkage
#include <hidsdi.h>
}

#include <utility>

namespace updater::win32 {

static_assert(kDbtDeviceArrival == DBT_DEVICEARRIVAL);
static_assert(kDbtDeviceRemoveComplete == DBT_DEVICEREMOVECOMPLETE);
static_assert(kDbtDevTypDeviceInterface == DBT_DEVTYP_DEVICEINTERFACE);
// Both values pass through these types unchanged, which matters most for lParam, as it can carry a
// pointer.
static_assert(sizeof(WPARAM) == sizeof(std::uintptr_t) && sizeof(LPARAM) == sizeof(std::intptr_t));

namespace {

using Handler = std::function<void(std::uintptr_t, std::intptr_t)>;

LRESULT CALLBACK HotplugWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        break;
    }
    case WM_DEVICECHANGE:
        // Null until WM_NCCREATE has stored the handler and again after WM_NCDESTROY; the message
        // then takes the default path.
        if (auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrA(window, GWLP_USERDATA))) {
            (*handler)(wParam, lParam);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        delete reinterpret_cast<Handler*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowsNotificationCalls final : public NotificationCalls {
public:
    std::optional<NotificationHandle> RegisterHidNotification(WindowHandle window) override {
        DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        HidD_GetHidGuid(&filter.dbcc_classguid);
        // A message-only window gets no broadcasts, so interface events reach it only through this
        // registration.
        HDEVNOTIFY notification =
            RegisterDeviceNotificationA(static_cast<HWND>(window), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (notification == nullptr) return std::nullopt;
        return notification;
    }

    void Unregister(NotificationHandle notification) override {
        UnregisterDeviceNotification(static_cast<HDEVNOTIFY>(notification));
    }

    std::uint32_t BroadcastDeviceType(std::intptr_t lParam) override {
        if (lParam == 0) return 0;
        return reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam)->dbch_devicetype;
    }

    std::optional<WindowHandle> CreateMessageWindow(Handler onDeviceChange) override {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = HotplugWindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kHotplugWindowClass;
        // The class stays registered after a window is gone, so a second window in the process
        // finds it there and goes on.
        if (!RegisterClassExA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return std::nullopt;
        auto* handler = new Handler(std::move(onDeviceChange));  // the window deletes it (WM_NCDESTROY)
        HWND window = CreateWindowExA(0, kHotplugWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                      handler);
        if (window == nullptr) {
            delete handler;
            return std::nullopt;
        }
        return window;
    }

    void RunMessageLoop(WindowHandle) override {
        MSG message;
        // Zero means WM_QUIT and -1 an error; both end the loop, where a plain truth test would
        // keep spinning on -1.
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    void CloseMessageWindow(WindowHandle window) override {
        // Posted, because DestroyWindow works only on the window's own thread; sent before the
        // loop runs, it waits in the queue.
        PostMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0);
    }
};

}  // namespace

std::shared_ptr<NotificationCalls> MakeWindowsNotificationCalls() {
    return std::make_shared<WindowsNotificationCalls>();
}

}  // namespace updater::win32
