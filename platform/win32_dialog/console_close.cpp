#include "platform/win32_dialog/console_close.h"

#include <atomic>

namespace updater::win32 {

namespace {

// A console control handler takes no context: the one dialog of the
// process is kept here.
std::atomic<HWND>& ConsoleDialog() {
    static std::atomic<HWND> dialog{nullptr};
    return dialog;
}

constexpr DWORD kEndPollMs = 50;

BOOL WINAPI OnConsoleControl(DWORD event) {
    HWND dialog = ConsoleDialog().load();
    if (dialog == nullptr) return FALSE;
    PostMessageA(dialog, kConsoleCloseMessage, 0, 0);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The process ends when this returns: not before the dialog has.
    while (IsWindow(dialog)) Sleep(kEndPollMs);
    return TRUE;
}

}  // namespace

ConsoleCloseRequests::ConsoleCloseRequests(HWND dialog) {
    if (GetConsoleWindow() == nullptr) return;
    ConsoleDialog().store(dialog);
    m_installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != FALSE;
}

ConsoleCloseRequests::~ConsoleCloseRequests() {
    if (!m_installed) return;
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    ConsoleDialog().store(nullptr);
}

}  // namespace updater::win32
