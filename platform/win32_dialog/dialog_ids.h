// The dialog's controls and window-menu items as the Win32 dialog knows
// them: the portable names of app/ mapped to the resource IDs. Portable
// itself, so the mapping is checked on every host.
#pragma once

#include <cstdint>
#include <optional>

#include "app/dialog_layout.h"
#include "app/dialog_view.h"

namespace updater::win32 {

// IDC_STATIC for a control without an ID of its own.
int ControlId(DialogControl control);

// The dialog's own item behind a WM_SYSCOMMAND's wParam, if it is one of them.
std::optional<MenuCommand> MenuCommandOf(std::uintptr_t systemCommand);

}  // namespace updater::win32
