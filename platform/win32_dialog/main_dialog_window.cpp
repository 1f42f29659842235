#include "platform/win32_dialog/main_dialog_window.h"

#include "platform/win32_dialog/dialog_ids.h"
#include "platform/win32_dialog/resource_ids.h"

namespace updater::win32 {

namespace {
// Posted by UiThreadView: calls from another thread are waiting.
constexpr UINT kViewCallsWaiting = WM_APP + 1;
// Why the session may not end yet, while an update runs.
constexpr wchar_t kShutdownBlockReason[] = L"Installing new firmware. Unplugging or switching off now can damage the device.";

void SetResult(HWND dialog, LONG_PTR result) { SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result); }
}  // namespace

MainDialogWindow::MainDialogWindow(HINSTANCE instance)
    : m_instance(instance),
      m_icon(LoadIconA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_controls(instance, &m_layout),
      m_view(m_controls, [this] { WakeForView(); }) {}

void MainDialogWindow::Run(DialogController& controller) {
    m_controller = &controller;
    DialogBoxParamA(m_instance, MAKEINTRESOURCEA(IDD_UPDATEFIRMWARE_DIALOG), nullptr, Procedure,
                    reinterpret_cast<LPARAM>(this));
    m_console.reset();
    // However the window went (even destroyed from outside), the monitor
    // ends here, after an update that runs.
    controller.CloseAndWait();
    m_controller = nullptr;
}

void MainDialogWindow::WakeForView() {
    // Never waits: the UI thread may be blocked in an update, or be waiting
    // for the calling thread to end.
    if (HWND dialog = m_dialog.load()) PostMessageA(dialog, kViewCallsWaiting, 0, 0);
}

INT_PTR CALLBACK MainDialogWindow::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
    auto* window = reinterpret_cast<MainDialogWindow*>(GetWindowLongPtrA(dialog, DWLP_USER));
    return window ? window->OnMessage(dialog, message, wParam, lParam) : FALSE;
}

INT_PTR MainDialogWindow::OnMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;  // the dialog manager sets the focus
    case kViewCallsWaiting:
        m_view.Drain();
        return TRUE;
    case kMonitorEndedMessage:
        m_monitorEnded = true;
        EndNow(dialog);
        return TRUE;
    case kConsoleCloseMessage:
        RequestClose(dialog);
        return TRUE;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession(dialog);
    case WM_ENDSESSION:
        OnEndSession(dialog, wParam != FALSE);
        SetResult(dialog, 0);
        return TRUE;
    case WM_SYSCOMMAND:
        if (const auto command = MenuCommandOf(wParam)) {
            m_controller->OnSystemMenu(*command);
            return TRUE;
        }
        return FALSE;  // the system's own commands: the default handling
    case WM_HELP:  // F1
        m_controller->OnSystemMenu(MenuCommand::kAbout);
        return TRUE;
    case WM_DPICHANGED:
        m_layout.Apply(dialog, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    case WM_PAINT:
        if (!IsIconic(dialog)) return FALSE;
        PaintMinimisedIcon(dialog);
        return TRUE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(m_icon);
    case WM_SETCURSOR:
        // The update runs on the monitor's thread and this one goes on
        // handling messages, which would reset a cursor set only once.
        if (!m_controls.Waiting()) return FALSE;
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_BUTTON_UPDATE:
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            m_controller->OnUpdateClicked();
            return TRUE;
        case IDOK:  // Enter while Update is not the default button: nothing
            return TRUE;
        case IDCANCEL:  // Escape
            RequestClose(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        RequestClose(dialog);
        return TRUE;
    case WM_DESTROY:
        // Destroyed from outside too: the modal loop ends, and Run waits
        // for the monitor.
        m_dialog = nullptr;
        if (!m_ended && m_controller) m_controller->OnClose();
        m_ended = true;
        if (m_shutdownBlocked) ShutdownBlockReasonDestroy(dialog);
        m_shutdownBlocked = false;
        return FALSE;
    default:
        return FALSE;
    }
}

void MainDialogWindow::OnInitDialog(HWND dialog) {
    m_controls.Attach(dialog);
    m_controls.CreateDeviceList();
    m_layout.Capture(dialog);
    m_dialog = dialog;
    AddAboutItem(dialog);
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    m_controller->OnInitDialog();
    m_console = std::make_unique<ConsoleCloseRequests>(dialog);
}

void MainDialogWindow::AddAboutItem(HWND dialog) {
    HMENU systemMenu = GetSystemMenu(dialog, FALSE);
    if (systemMenu == nullptr) return;
    char text[64];
    if (LoadStringA(m_instance, IDS_ABOUTBOX, text, sizeof text) <= 0) return;
    AppendMenuA(systemMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(systemMenu, MF_STRING, IDM_ABOUTBOX, text);
}

void MainDialogWindow::PaintMinimisedIcon(HWND dialog) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(dialog, &paint);
    SendMessageA(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(dialog, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, m_icon);
    EndPaint(dialog, &paint);
}

// Never waits: a second request stops an update before its next report.
void MainDialogWindow::RequestClose(HWND dialog) {
    if (m_ended) return;
    if (m_monitorEnded || m_controller->OnClose()) EndNow(dialog);
}

void MainDialogWindow::EndNow(HWND dialog) {
    if (m_ended) return;
    m_ended = true;
    m_view.Drain();  // the monitor's last calls, while the controls exist
    if (m_shutdownBlocked) ShutdownBlockReasonDestroy(dialog);
    m_shutdownBlocked = false;
    EndDialog(dialog, IDCANCEL);
}

// While flashing, the session may not end now: the answer is "not now",
// with a reason, and the window closes once the update has ended.
INT_PTR MainDialogWindow::OnQueryEndSession(HWND dialog) {
    if (!m_controller->Updating()) {
        SetResult(dialog, TRUE);
        return TRUE;
    }
    if (!m_shutdownBlocked) m_shutdownBlocked = ShutdownBlockReasonCreate(dialog, kShutdownBlockReason) != FALSE;
    // Asked again, it is still one close, never the stop between blocks.
    if (!m_controller->Closing()) RequestClose(dialog);
    SetResult(dialog, FALSE);
    return TRUE;
}

// The session ends whatever was answered: the update runs to its end here
// (the system waits, or ends the process, but never between two blocks by
// this program's doing), then the window goes.
void MainDialogWindow::OnEndSession(HWND dialog, bool ending) {
    if (!ending) return;
    m_controller->CloseAndWait();
    m_monitorEnded = true;
    EndNow(dialog);
}

}  // namespace updater::win32
