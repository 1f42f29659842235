#include "platform/win32_dialog/dpi_layout.h"

#include <algorithm>

namespace updater::win32 {

namespace {

// The per-monitor calls come with Windows 10; older systems run the
// program at the system DPI and never send WM_DPICHANGED.
template <class Function>
Function User32Function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

UINT DpiOf(HWND window) {
    if (auto dpiForWindow = User32Function<UINT(WINAPI*)(HWND)>("GetDpiForWindow"))
        if (const UINT dpi = dpiForWindow(window)) return dpi;
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// A dialog's base units for a font, as the dialog manager works them out:
// the average width of the 52 letters and the font's height.
SIZE BaseUnits(HWND dialog, HFONT font) {
    static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    HDC dc = GetDC(dialog);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SIZE letters{};
    GetTextExtentPoint32W(dc, kLetters, 52, &letters);
    SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    return {(letters.cx / 26 + 1) / 2, metrics.tmHeight};
}

RECT ToPixels(const RECT& units, SIZE base) {
    return {MulDiv(units.left, base.cx, 4), MulDiv(units.top, base.cy, 8), MulDiv(units.right, base.cx, 4),
            MulDiv(units.bottom, base.cy, 8)};
}

// Exact: a dialog unit is at least a pixel wide and high.
RECT ToUnits(const RECT& pixels, SIZE base) {
    return {MulDiv(pixels.left, 4, base.cx), MulDiv(pixels.top, 8, base.cy), MulDiv(pixels.right, 4, base.cx),
            MulDiv(pixels.bottom, 8, base.cy)};
}

}  // namespace

DpiLayout::~DpiLayout() {
    if (m_ownFont) DeleteObject(m_ownFont);
}

void DpiLayout::Capture(HWND dialog) {
    // Windows 10's own rescaling of dialogs would fight this one.
    using ChangeBehavior = BOOL(WINAPI*)(HWND, int, int);
    constexpr int kDisableAll = 1;  // DDC_DISABLE_ALL
    if (auto behaviour = User32Function<ChangeBehavior>("SetDialogDpiChangeBehavior"))
        behaviour(dialog, kDisableAll, kDisableAll);

    RECT base{0, 0, 4, 8};
    MapDialogRect(dialog, &base);
    const SIZE unit{base.right, base.bottom};
    m_dpi = DpiOf(dialog);
    m_placedDpi = m_dpi;
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof m_font, &m_font);
    RECT client;
    GetClientRect(dialog, &client);
    m_clientUnits = ToUnits(client, unit);
    m_controls.clear();
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT area;
        GetWindowRect(child, &area);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
        m_controls.push_back({child, ToUnits(area, unit)});
    }
}

void DpiLayout::Apply(HWND dialog, UINT dpi, const RECT& suggested) {
    if (m_controls.empty() || dpi == 0) return;
    // The template's point size at the new DPI, as the dialog manager makes it.
    LOGFONTW scaled = m_font;
    const int points = MulDiv(m_font.lfHeight, 72, static_cast<int>(m_dpi));
    scaled.lfHeight = MulDiv(points, static_cast<int>(dpi), 72);
    HFONT font = CreateFontIndirectW(&scaled);
    if (font == nullptr) return;
    const SIZE unit = BaseUnits(dialog, font);

    // The suggested rectangle scales the old pixels in proportion, which a
    // font's metrics do not follow: the window takes the suggested place,
    // and grows where the controls need more room.
    SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (const Placed& control : m_controls)
        SendMessageW(control.window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    m_placedDpi = dpi;
    Place(dialog, unit, {suggested.left, suggested.top},
          {suggested.right - suggested.left, suggested.bottom - suggested.top});
    if (m_ownFont) DeleteObject(m_ownFont);
    m_ownFont = font;
    InvalidateRect(dialog, nullptr, TRUE);
}

RECT DpiLayout::Moved(const RECT& units, HWND window) const {
    for (HWND kept : m_keep)
        if (kept == window) return units;
    if (units.top < m_moveTop) return units;
    return {units.left, units.top + m_moveBy, units.right, units.bottom + m_moveBy};
}

void DpiLayout::Place(HWND dialog, SIZE unit, POINT at, SIZE atLeast) {
    RECT client = m_clientUnits;
    client.bottom += m_moveBy;
    RECT frame = ToPixels(client, unit);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    if (auto adjust = User32Function<AdjustForDpi>("AdjustWindowRectExForDpi"))
        adjust(&frame, style, FALSE, exStyle, m_placedDpi);
    else
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = std::max<LONG>(frame.right - frame.left, atLeast.cx);
    const int height = std::max<LONG>(frame.bottom - frame.top, atLeast.cy);
    SetWindowPos(dialog, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    for (const Placed& control : m_controls) {
        const RECT area = ToPixels(Moved(control.units, control.window), unit);
        SetWindowPos(control.window, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void DpiLayout::MoveRowsDown(HWND dialog, int top, int by, std::initializer_list<HWND> keep) {
    if (m_controls.empty()) return;
    m_moveTop = top;
    m_moveBy = by;
    m_keep.assign(keep.begin(), keep.end());
    RECT window;
    GetWindowRect(dialog, &window);
    const SIZE unit = BaseUnits(dialog, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    Place(dialog, unit, {window.left, window.top}, {0, 0});
    InvalidateRect(dialog, nullptr, TRUE);
}

}  // namespace updater::win32
