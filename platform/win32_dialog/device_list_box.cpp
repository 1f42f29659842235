#include "platform/win32_dialog/device_list_box.h"

#include "app/dialog_layout.h"
#include "platform/win32_dialog/dialog_ids.h"
#include "platform/win32_dialog/resource_ids.h"

namespace updater::win32 {

namespace {

HWND MakeControl(HWND dialog, HINSTANCE instance, const ControlTemplate& control, const char* className, DWORD style,
                 DWORD exStyle, int id, HWND after) {
    RECT area{control.x, control.y, control.x + control.width, control.y + control.height};
    MapDialogRect(dialog, &area);
    HWND window = CreateWindowExA(exStyle, className, control.text, WS_CHILD | style, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, dialog,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    SendMessageA(window, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
    // The z-order is the Tab order, and a screen reader names a list by the
    // control before it.
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return window;
}

constexpr int kTitleIndentUnits = 4;
constexpr int kTitleHeightUnits = 8;

// The text's width in dialog units in the dialog's font, and a unit more.
int TextWidthUnits(HWND dialog, const char* text) {
    HDC dc = GetDC(dialog);
    HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(lstrlenA(text)), &size);
    SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    RECT unit{0, 0, 4, 8};
    MapDialogRect(dialog, &unit);
    return unit.right > 0 ? MulDiv(size.cx, 4, unit.right) + 2 : 80;
}

}  // namespace

void DeviceListBox::Create(HWND dialog, HINSTANCE instance) {
    HWND deviceVersion = GetDlgItem(dialog, ControlId(DialogControl::kDeviceVersionField));
    // The group's title is a label of its own over the frame, as wide as
    // its text: a screen reader names a list by the label before it.
    ControlTemplate frame = kDeviceListControls[0];
    ControlTemplate title = frame;
    frame.text = "";
    m_group = MakeControl(dialog, instance, frame, "BUTTON", BS_GROUPBOX, 0, IDC_GROUP_DEVICES, deviceVersion);
    title.x += kTitleIndentUnits;
    title.height = kTitleHeightUnits;
    title.width = TextWidthUnits(dialog, title.text);
    m_title = MakeControl(dialog, instance, title, "STATIC", SS_LEFT, 0, IDC_STATIC, m_group);
    // Its window text too, which some readers take for a list's name.
    ControlTemplate list = kDeviceListControls[1];
    list.text = kDeviceListControls[0].text;
    m_list = MakeControl(dialog, instance, list, "LISTBOX",
                         WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE,
                         IDC_LIST_DEVICES, m_title);
}

void DeviceListBox::Show(HWND dialog, const DeviceList& list, DpiLayout& layout) {
    const LRESULT row = SendMessageA(m_list, LB_GETCURSEL, 0, 0);
    const std::string chosen =
        row > 0 && static_cast<std::size_t>(row) <= m_names.size() ? m_names[static_cast<std::size_t>(row) - 1] : "";
    const bool wasShown = !m_names.empty();
    m_names.clear();
    SendMessageA(m_list, LB_RESETCONTENT, 0, 0);
    if (list.devices.empty()) {
        if (!wasShown) return;
        // The focus leaves with the list, to the next control, as Tab would.
        if (GetFocus() == m_list) SendMessageA(dialog, WM_NEXTDLGCTL, 0, FALSE);
        for (HWND window : {m_list, m_title, m_group}) ShowWindow(window, SW_HIDE);
        layout.MoveRowsDown(dialog, kDeviceListTop, 0, {m_group, m_title, m_list});
        return;
    }
    SendMessageA(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list.allText.c_str()));
    LRESULT chosenRow = 0;
    for (const auto& device : list.devices) {
        m_names.push_back(device.name);
        const LRESULT at = SendMessageA(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(device.text.c_str()));
        if (device.name == chosen) chosenRow = at;
    }
    SendMessageA(m_list, LB_SETCURSEL, static_cast<WPARAM>(chosenRow), 0);
    if (wasShown) return;
    layout.MoveRowsDown(dialog, kDeviceListTop, kDeviceListHeight, {m_group, m_title, m_list});
    for (HWND window : {m_group, m_title, m_list}) ShowWindow(window, SW_SHOWNA);
}

std::vector<std::string> DeviceListBox::Chosen() const {
    const LRESULT row = SendMessageA(m_list, LB_GETCURSEL, 0, 0);
    if (row > 0 && static_cast<std::size_t>(row) <= m_names.size()) return {m_names[static_cast<std::size_t>(row) - 1]};
    return m_names;
}

}  // namespace updater::win32
