// The Win32 dialog's device list: a group box and a list box, made at
// WM_INITDIALOG from the shared template and hidden until several devices
// are present. Shown, it takes its rows under the device's group and moves
// what lies below down; hidden again, the dialog is its template exactly.
// UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/dialog_view.h"
#include "platform/win32_dialog/dpi_layout.h"

namespace updater::win32 {

class DeviceListBox {
public:
    // Before DpiLayout::Capture, so that a change of scale places it too.
    // In the Tab order after the Device Version field, as it is placed.
    void Create(HWND dialog, HINSTANCE instance);
    void Show(HWND dialog, const DeviceList& list, DpiLayout& layout);
    // The names the user's line covers: all of them on the first line.
    std::vector<std::string> Chosen() const;

private:
    HWND m_group = nullptr;
    HWND m_title = nullptr;
    HWND m_list = nullptr;
    std::vector<std::string> m_names;  // of the device lines, after the first
};

}  // namespace updater::win32
