#include "platform/win32_dialog/main_dialog_window.h"

#include "platform/win32_dialog/dialog_ids.h"
#include "platform/win32_dialog/resource_ids.h"

namespace updater::win32 {

namespace {
// Posted by UiThreadView: calls from another thread are waiting.
constexpr UINT kViewCallsWaiting = WM_APP + 1;
}  // namespace

MainDialogWindow::MainDialogWindow(HINSTANCE instance)
    : m_instance(instance),
      m_icon(LoadIconA(instance, MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_controls(instance),
      m_view(m_controls, [this] { WakeForView(); }) {}

void MainDialogWindow::Run(DialogController& controller) {
    m_controller = &controller;
    DialogBoxParamA(m_instance, MAKEINTRESOURCEA(IDD_UPDATEFIRMWARE_DIALOG), nullptr, Procedure,
                    reinterpret_cast<LPARAM>(this));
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
    return window ? window->OnMessage(dialog, message, wParam) : FALSE;
}

INT_PTR MainDialogWindow::OnMessage(HWND dialog, UINT message, WPARAM wParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(dialog);
        return TRUE;  // the dialog manager sets the focus
    case kViewCallsWaiting:
        m_view.Drain();
        return TRUE;
    case WM_SYSCOMMAND:
        if (const auto command = MenuCommandOf(wParam)) {
            m_controller->OnSystemMenu(*command);
            return TRUE;
        }
        return FALSE;  // the system's own commands: the default handling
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
        case IDOK:      // Enter
        case IDCANCEL:  // Escape
            End(dialog);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        End(dialog);
        return TRUE;
    case WM_DESTROY:
        m_dialog = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void MainDialogWindow::OnInitDialog(HWND dialog) {
    m_controls.Attach(dialog);
    m_dialog = dialog;
    AddAboutItem(dialog);
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    m_controller->OnInitDialog();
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

void MainDialogWindow::End(HWND dialog) {
    m_controller->OnClose();  // the monitor has ended when this returns
    m_view.Drain();         // its last calls, while the controls exist
    EndDialog(dialog, IDCANCEL);
}

}  // namespace updater::win32
