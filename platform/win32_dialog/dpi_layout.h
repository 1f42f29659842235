// Lays the main dialog out again when it moves to a monitor of another
// scale (WM_DPICHANGED): the font made anew for the new DPI and every
// control placed from its dialog units, as a dialog made at that DPI would
// be. UI thread only.
#pragma once

#include <windows.h>

#include <vector>

namespace updater::win32 {

class DpiLayout {
public:
    DpiLayout() = default;
    DpiLayout(const DpiLayout&) = delete;
    DpiLayout& operator=(const DpiLayout&) = delete;
    ~DpiLayout();

    // At WM_INITDIALOG, once the dialog manager has placed the controls.
    void Capture(HWND dialog);
    // WM_DPICHANGED's new DPI and suggested window rectangle.
    void Apply(HWND dialog, UINT dpi, const RECT& suggested);

private:
    struct Placed {
        HWND window;
        RECT units;  // dialog units
    };
    std::vector<Placed> m_controls;
    RECT m_clientUnits{};
    LOGFONTW m_font{};  // the template's font as made at m_dpi
    UINT m_dpi = 96;
    HFONT m_ownFont = nullptr;
};

}  // namespace updater::win32
