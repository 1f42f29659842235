#include "tests/wine_smoke/text_fit.h"

#include <cstring>

#include "tests/wine_smoke/window_text.h"

namespace smoke {

namespace {

// Room the controls keep around their text: an edit's margins, a push
// button's border and focus rectangle, a group box's indent of its caption.
constexpr int kEditMargins = 4;
constexpr int kButtonMargins = 8;
constexpr int kGroupIndent = 12;

// The text's extent, wrapped at `width` when `width` is above 0.
SIZE Extent(HFONT font, const std::string& text, int width, UINT flags) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    RECT area{0, 0, width, 0};
    DrawTextA(dc, text.c_str(), -1, &area, DT_CALCRECT | flags);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return {area.right, area.bottom};
}

std::string Overflow(const std::string& text, SIZE need, SIZE room) {
    if (need.cx <= room.cx && need.cy <= room.cy) return "";
    return "\"" + text + "\" needs " + std::to_string(need.cx) + "x" + std::to_string(need.cy) + " px, has " +
           std::to_string(room.cx) + "x" + std::to_string(room.cy);
}

}  // namespace

HFONT MakeDialogFont(const char* face, int points, int dpi) {
    LOGFONTA font{};
    font.lfHeight = -MulDiv(points, dpi, 72);
    font.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&font);
}

int FontHeight(HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    return metrics.tmHeight;
}

std::string TextOverflow(HWND control, HFONT font) {
    const std::string text = WindowText(control);
    const std::string type = ClassOf(control);
    const auto style = static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE));
    RECT client;
    GetClientRect(control, &client);
    const SIZE room{client.right, client.bottom};
    if (text.empty()) return "";
    if (_stricmp(type.c_str(), "Static") == 0) {
        if ((style & SS_TYPEMASK) == SS_ICON) return "";
        // A label wraps at its width; a word wider than that sticks out.
        return Overflow(text, Extent(font, text, room.cx, DT_WORDBREAK | DT_EXPANDTABS), room);
    }
    if (_stricmp(type.c_str(), "Edit") == 0)
        return Overflow(text, Extent(font, text, 0, DT_SINGLELINE), {room.cx - kEditMargins, room.cy});
    if (_stricmp(type.c_str(), "Button") == 0) {
        const SIZE need = Extent(font, text, 0, DT_SINGLELINE);
        if ((style & BS_TYPEMASK) == BS_GROUPBOX) return Overflow(text, need, {room.cx - 2 * kGroupIndent, room.cy});
        return Overflow(text, need, {room.cx - kButtonMargins, room.cy - kButtonMargins / 2});
    }
    return "";  // a progress bar draws no text
}

}  // namespace smoke
