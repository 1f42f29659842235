// Lays the main dialog out again when it moves to a monitor of another
// scale (WM_DPICHANGED): the font made anew for the new DPI and every
// control placed from its dialog units, as a dialog made at that DPI would
// be. UI thread only.
#pragma once

#include <windows.h>

#include <initializer_list>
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
    // The controls whose top lies at or below `top` (dialog units of the
    // template), but `keep`, placed `by` units lower, the dialog as much
    // taller, at the scale of now; `by` 0 puts them back. It holds across
    // changes of scale.
    void MoveRowsDown(HWND dialog, int top, int by, std::initializer_list<HWND> keep);

private:
    // Every control and the window's size from their units; the window at `at`, at least `atLeast` big.
    void Place(HWND dialog, SIZE unit, POINT at, SIZE atLeast);
    RECT Moved(const RECT& units, HWND window) const;

    struct Placed {
        HWND window;
        RECT units;  // dialog units
    };
    std::vector<Placed> m_controls;
    RECT m_clientUnits{};
    LOGFONTW m_font{};  // the template's font as made at m_dpi
    UINT m_dpi = 96;
    HFONT m_ownFont = nullptr;
    UINT m_placedDpi = 96;  // of the layout now
    int m_moveTop = 0;
    int m_moveBy = 0;
    std::vector<HWND> m_keep;
};

}  // namespace updater::win32
