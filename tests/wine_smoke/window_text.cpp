/*
 * Reads a window's text, waiting at most two seconds and cut at 511 characters, and its class
 * name, through buffers that start empty.
 */
#include "tests/wine_smoke/window_text.h"

namespace smoke {

std::string WindowText(HWND window) {
    char text[512] = "";
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        &copied);
    return text;
}

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

}  // namespace smoke
