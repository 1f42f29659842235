// The main dialog as a Win32 resource dialog: routes its messages to the
// dialog's logic (app/) and owns the view it talks to. Adds the About
// item to the system menu, sets the icons and paints the minimised icon;
// F1 opens About, and a move to a monitor of another scale lays it out anew.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "app/dialog_controller.h"
#include "app/ui_thread_view.h"
#include "platform/win32_dialog/console_close.h"
#include "platform/win32_dialog/controls_view.h"
#include "platform/win32_dialog/dpi_layout.h"

namespace updater::win32 {

class MainDialogWindow {
public:
    // Made on the UI thread, before the dialog object that uses View().
    explicit MainDialogWindow(HINSTANCE instance);
    MainDialogWindow(const MainDialogWindow&) = delete;
    MainDialogWindow& operator=(const MainDialogWindow&) = delete;

    // The view for the dialog's ports; usable from any thread.
    DialogView& View() { return m_view; }

    // Runs the dialog modally. Every way of closing it (close button,
    // system menu, Alt+F4, Escape, a console event, the end of the session)
    // is a close request that never waits: the window stays, painting,
    // until the monitor has ended, and goes then.
    void Run(DialogController& controller);

private:
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog(HWND dialog);
    void AddAboutItem(HWND dialog);
    void PaintMinimisedIcon(HWND dialog);
    void RequestClose(HWND dialog);
    void EndNow(HWND dialog);
    INT_PTR OnQueryEndSession(HWND dialog);
    void OnEndSession(HWND dialog, bool ending);
    void WakeForView();

    HINSTANCE m_instance;
    HICON m_icon;
    DialogController* m_controller = nullptr;
    std::atomic<HWND> m_dialog{nullptr};
    bool m_monitorEnded = false;
    bool m_ended = false;
    bool m_shutdownBlocked = false;
    std::unique_ptr<ConsoleCloseRequests> m_console;
    DpiLayout m_layout;
    ControlsView m_controls;
    UiThreadView m_view;
};

}  // namespace updater::win32
