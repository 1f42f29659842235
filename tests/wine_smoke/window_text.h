// A window's text and class as another process reads them.
#pragma once

#include <windows.h>

#include <string>

namespace smoke {

// Asked of the window itself (WM_GETTEXT is carried across processes;
// GetWindowText would not ask a control); "" when it does not answer.
std::string WindowText(HWND window);

std::string ClassOf(HWND window);

}  // namespace smoke
