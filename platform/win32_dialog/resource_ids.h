/* The Win32 resource IDs of the dialogs, for the resource script and the
   Win32 code alike (the script cannot read C++ constants). The portable
   code names its controls in app/dialog_layout.h; dialog_ids.h maps them. */
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_UPDATEFIRMWARE_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_BUTTON_UPDATE 1000
#define IDC_EDIT_DEVICE_VERSION 1008
#define IDC_EDIT_FILE_VERSION 1010
#define IDC_EDIT_DEVICE 1014
#define IDC_PROGRESS_UPDATE 1017
/* Made at run time, shown only while several devices are present. */
#define IDC_LIST_DEVICES 1020
#define IDC_GROUP_DEVICES 1021
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
