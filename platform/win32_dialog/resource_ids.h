/* Resource symbols for the resource compiler, which cannot read the C++
   constants of app/dialog_resources.h; resource_ids_check.cpp holds the two
   to the same values. C++ code uses app/dialog_resources.h. */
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
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
