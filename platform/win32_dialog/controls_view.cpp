#include "platform/win32_dialog/controls_view.h"

#include <commctrl.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32_dialog/dialog_ids.h"
#include "platform/win32_dialog/resource_ids.h"
#include "platform/win32_dialog/shift_state.h"

namespace updater::win32 {

namespace {

INT_PTR CALLBACK AboutBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(box, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

struct OwnedWindows {
    HWND owner;
    std::vector<HWND> found;
};

// Boxes only: the dialog owns other windows too, such as the input method's.
BOOL CALLBACK CollectOwnedBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<OwnedWindows*>(context);
    char className[16] = "";
    GetClassNameA(window, className, sizeof className);
    if (window != search->owner && GetWindow(window, GW_OWNER) == search->owner && IsWindowEnabled(window) &&
        std::string_view(className) == "#32770")
        search->found.push_back(window);
    return TRUE;
}

}  // namespace

void ControlsView::ShowMessageBox(std::string_view text, std::string_view caption) {
    MessageBoxA(m_dialog, std::string(text).c_str(), std::string(caption).c_str(), MB_OK);
}

// An open box is an enabled dialog box of this thread owned by the dialog; OK
// closes it as the user would. The owned windows are looked up one by one:
// GetWindow's GW_ENABLEDPOPUP finds nothing under Wine, which left the box
// open and the program waiting in it after the dialog had ended.
void ControlsView::CloseMessageBoxes() {
    OwnedWindows search{m_dialog, {}};
    EnumThreadWindows(GetCurrentThreadId(), CollectOwnedBox, reinterpret_cast<LPARAM>(&search));
    // Closed after the search: a closing box changes the windows searched.
    for (HWND box : search.found)
        if (IsWindow(box)) SendMessageA(box, WM_COMMAND, IDOK, 0);
}

// Set now, and again on every WM_SETCURSOR while the depth is above 0.
void ControlsView::BeginWaitCursor() {
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    if (m_waitDepth++ == 0) m_cursorBeforeWait = previous;
}

void ControlsView::EndWaitCursor() {
    if (m_waitDepth == 0 || --m_waitDepth > 0) return;
    SetCursor(m_cursorBeforeWait ? m_cursorBeforeWait : LoadCursorA(nullptr, IDC_ARROW));
}

LRESULT ControlsView::SendToProgress(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageA(m_dialog, IDC_PROGRESS_UPDATE, message, wParam, lParam);
}

void ControlsView::SetProgressRange(int low, int high) {
    SendToProgress(PBM_SETRANGE, 0, MAKELPARAM(low, high));
}
void ControlsView::SetProgressStep(int step) { SendToProgress(PBM_SETSTEP, static_cast<WPARAM>(step), 0); }
void ControlsView::SetProgressPos(int pos) { SendToProgress(PBM_SETPOS, static_cast<WPARAM>(pos), 0); }
void ControlsView::ProgressStepIt() { SendToProgress(PBM_STEPIT, 0, 0); }

void ControlsView::SetFieldText(DialogField field, std::string_view text) {
    SetDlgItemTextA(m_dialog, ControlId(ControlOf(field)), std::string(text).c_str());
}

void ControlsView::ShowDeviceList(DeviceList list) {
    if (m_layout) m_deviceList.Show(m_dialog, list, *m_layout);
}

std::vector<std::string> ControlsView::ChosenDevices() { return m_deviceList.Chosen(); }

// Update is the default button only while enabled; otherwise Enter sends
// IDOK, which the dialog ignores. Enabled, it takes the focus where the
// focus rests as the dialog left it (on the first field, or nowhere) while
// the dialog is the active window; a user who went to another field, or to
// another window, keeps it there. Disabled, it hands the focus back to the
// first field, so that the keyboard still has a place.
void ControlsView::EnableUpdateButton(bool enabled) {
    HWND button = GetDlgItem(m_dialog, IDC_BUTTON_UPDATE);
    HWND focus = GetFocus();
    HWND firstField = GetNextDlgTabItem(m_dialog, nullptr, FALSE);
    if (!enabled && focus == button && firstField != button)
        SendMessageA(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(firstField), TRUE);
    EnableWindow(button, enabled ? TRUE : FALSE);
    if (enabled && GetActiveWindow() == m_dialog && (focus == nullptr || focus == firstField))
        SendMessageA(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
    SendMessageA(m_dialog, DM_SETDEFID, enabled ? IDC_BUTTON_UPDATE : IDOK, 0);
    SendMessageA(button, BM_SETSTYLE, enabled ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

bool ControlsView::IsShiftDown() { return IsEitherShiftDown(); }

void ControlsView::ShowAboutBox() {
    DialogBoxParamA(m_instance, MAKEINTRESOURCEA(IDD_ABOUTBOX), m_dialog, AboutBoxProc, 0);
}

void ControlsView::ShowClosingAfterUpdate() {
    char caption[256] = "";
    GetWindowTextA(m_dialog, caption, sizeof caption);
    SetWindowTextA(m_dialog, (std::string(caption) + " - closes when the update ends").c_str());
}

void ControlsView::MonitorEnded() { PostMessageA(m_dialog, kMonitorEndedMessage, 0, 0); }

}  // namespace updater::win32
