// Resource IDs and texts of the dialogs, shared by every front end.
#pragma once

namespace updater {

inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_UPDATEFIRMWARE_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDC_BUTTON_UPDATE = 1000;
inline constexpr int IDC_EDIT_DEVICE_VERSION = 1008;
inline constexpr int IDC_EDIT_FILE_VERSION = 1010;
inline constexpr int IDC_EDIT_DEVICE = 1014;
inline constexpr int IDC_PROGRESS_UPDATE = 1017;
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

inline constexpr const char* kAboutMenuText = "&About.";
inline constexpr const char* kUnknownDeviceText = "Unknown Device !";

}  // namespace updater
