// Console control events (Ctrl+C, Ctrl+Break, the console window closed,
// logoff, shutdown) for a dialog program that has a console: each is posted
// to the dialog as a close request. For the last three the system ends the
// process once the handler returns, so the handler waits until the dialog
// has ended: an update runs to its end first.
#pragma once

#include <windows.h>

namespace updater::win32 {

// Posted to the dialog for each console control event.
inline constexpr UINT kConsoleCloseMessage = WM_APP + 3;

class ConsoleCloseRequests {
public:
    // Does nothing without a console.
    explicit ConsoleCloseRequests(HWND dialog);
    ~ConsoleCloseRequests();
    ConsoleCloseRequests(const ConsoleCloseRequests&) = delete;
    ConsoleCloseRequests& operator=(const ConsoleCloseRequests&) = delete;

private:
    bool m_installed = false;
};

}  // namespace updater::win32
