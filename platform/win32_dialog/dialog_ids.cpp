#include "platform/win32_dialog/dialog_ids.h"

#include "platform/win32_dialog/resource_ids.h"

namespace updater::win32 {

namespace {
constexpr int kOkId = 1;  // IDOK of <windows.h>, which this file does without
// A system command is 16 bits; the system keeps the low four for itself and
// the commands from 0xF000 on.
constexpr std::uintptr_t kCommandBits = 0xFFF0;
static_assert((IDM_ABOUTBOX & ~kCommandBits) == 0 && IDM_ABOUTBOX < 0xF000);
}  // namespace

int ControlId(DialogControl control) {
    switch (control) {
    case DialogControl::kUnnamed: return IDC_STATIC;
    case DialogControl::kUpdateButton: return IDC_BUTTON_UPDATE;
    case DialogControl::kDeviceField: return IDC_EDIT_DEVICE;
    case DialogControl::kDeviceVersionField: return IDC_EDIT_DEVICE_VERSION;
    case DialogControl::kFileVersionField: return IDC_EDIT_FILE_VERSION;
    case DialogControl::kProgressBar: return IDC_PROGRESS_UPDATE;
    case DialogControl::kOkButton: return kOkId;
    case DialogControl::kDeviceList: return IDC_LIST_DEVICES;
    }
    return IDC_STATIC;
}

std::optional<MenuCommand> MenuCommandOf(std::uintptr_t systemCommand) {
    if ((systemCommand & kCommandBits) == IDM_ABOUTBOX) return MenuCommand::kAbout;
    return std::nullopt;
}

}  // namespace updater::win32
