// What a screen reader reads of a window through Microsoft Active
// Accessibility: its client object's name, role and value, as another
// process sees them (AccessibleObjectFromWindow, then IAccessible).
#pragma once

#include <windows.h>

#include <string>

namespace smoke {

struct AccessibleView {
    bool found = false;  // an IAccessible was given
    std::string name;    // empty when there is none
    long role = 0;       // ROLE_SYSTEM_*, 0 when none
    std::string value;
};

AccessibleView ReadAccessible(HWND window);

}  // namespace smoke
