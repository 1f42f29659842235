// Holds the resource script's symbols to the values the C++ code uses.
#include "platform/win32_dialog/resource_ids.h"

namespace rc {
// The macros' values are kept in constants here because the names must be undefined before the C++
// header comes in: the preprocessor would otherwise put 100 in place of the name IDD_ABOUTBOX in
// its declaration.
constexpr int kAboutBox = IDD_ABOUTBOX;
constexpr int kAboutString = IDS_ABOUTBOX;
constexpr int kMainDialog = IDD_UPDATEFIRMWARE_DIALOG;
constexpr int kMainFrame = IDR_MAINFRAME;
constexpr int kUpdateButton = IDC_BUTTON_UPDATE;
constexpr int kDeviceVersion = IDC_EDIT_DEVICE_VERSION;
constexpr int kFileVersion = IDC_EDIT_FILE_VERSION;
constexpr int kDevice = IDC_EDIT_DEVICE;
constexpr int kProgress = IDC_PROGRESS_UPDATE;
constexpr unsigned kAboutCommand = IDM_ABOUTBOX;
}  // namespace rc

// The same names are C++ constants there.
#undef IDD_ABOUTBOX
#undef IDS_ABOUTBOX
#undef IDD_UPDATEFIRMWARE_DIALOG
#undef IDR_MAINFRAME
#undef IDC_BUTTON_UPDATE
#undef IDC_EDIT_DEVICE_VERSION
#undef IDC_EDIT_FILE_VERSION
#undef IDC_EDIT_DEVICE
#undef IDC_PROGRESS_UPDATE
#undef IDM_ABOUTBOX

#include "app/dialog_resources.h"
#include "app/dialog_view.h"

namespace updater {
// By here the bare names mean the C++ constants, so each line compares the two sources, and a
// number changed on one side only stops the build.
static_assert(rc::kAboutBox == IDD_ABOUTBOX);
static_assert(rc::kAboutString == IDS_ABOUTBOX);
static_assert(rc::kMainDialog == IDD_UPDATEFIRMWARE_DIALOG);
static_assert(rc::kMainFrame == IDR_MAINFRAME);
static_assert(rc::kUpdateButton == IDC_BUTTON_UPDATE);
static_assert(rc::kDeviceVersion == IDC_EDIT_DEVICE_VERSION);
static_assert(rc::kFileVersion == IDC_EDIT_FILE_VERSION);
static_assert(rc::kDevice == IDC_EDIT_DEVICE);
static_assert(rc::kProgress == IDC_PROGRESS_UPDATE);
// 0x0010 has its low four bits clear, which Windows uses itself in WM_SYSCOMMAND's wParam, and
// lies below the system's own commands, which start at 0xF000.
static_assert(rc::kAboutCommand == IDM_ABOUTBOX);
// The view addresses the edit fields by control ID.
static_assert(static_cast<int>(DialogField::kDevice) == IDC_EDIT_DEVICE);
static_assert(static_cast<int>(DialogField::kDeviceVersion) == IDC_EDIT_DEVICE_VERSION);
static_assert(static_cast<int>(DialogField::kFileVersion) == IDC_EDIT_FILE_VERSION);
}  // namespace updater
