// The dialogs' templates: every control with its role, text, position and
// size in dialog units and its style, as each front end lays them out.
#pragma once

#include <array>

#include "app/dialog_resources.h"
#include "app/dialog_view.h"

namespace updater {

// The controls the code addresses; each front end maps them to its widgets
// or resource IDs. Labels, group boxes and the icon are kUnnamed.
enum class DialogControl {
    kUnnamed,
    kUpdateButton,
    kDeviceField,
    kDeviceVersionField,
    kFileVersionField,
    kProgressBar,
    kOkButton,
    kDeviceList,
};

constexpr DialogControl ControlOf(DialogField field) {
    switch (field) {
    case DialogField::kDevice: return DialogControl::kDeviceField;
    case DialogField::kDeviceVersion: return DialogControl::kDeviceVersionField;
    case DialogField::kFileVersion: return DialogControl::kFileVersionField;
    }
    return DialogControl::kUnnamed;
}

enum class ControlKind { kPushButton, kGroupBox, kStatic, kEdit, kProgress, kIcon, kList };

enum ControlStyle : unsigned {
    kStyleNone = 0,
    kStyleReadOnly = 1u << 0,
    kStyleAutoHScroll = 1u << 1,
    kStyleCentered = 1u << 2,
    kStyleSmooth = 1u << 3,
    kStyleDisabled = 1u << 4,
    kStyleDefaultButton = 1u << 5,
};

struct ControlTemplate {
    ControlKind kind;
    DialogControl control;
    const char* text;
    int x, y, width, height;
    unsigned style;
};

struct DialogTemplate {
    int width, height;  // dialog units
    const char* fontFace;
    int fontPoints;
};

inline constexpr DialogTemplate kUpdateDialogTemplate{215, 184, "MS Sans Serif", 8};

inline constexpr std::array<ControlTemplate, 11> kUpdateDialogControls{{
    {ControlKind::kPushButton, DialogControl::kUpdateButton, "Update", 76, 157, 60, 16, kStyleDisabled},
    {ControlKind::kGroupBox, DialogControl::kUnnamed, "Device Information:", 4, 7, 207, 62, kStyleNone},
    {ControlKind::kStatic, DialogControl::kUnnamed, "Device:", 26, 25, 29, 8, kStyleNone},
    {ControlKind::kEdit, DialogControl::kDeviceField, "", 65, 20, 141, 14, kStyleReadOnly | kStyleAutoHScroll},
    {ControlKind::kStatic, DialogControl::kUnnamed, "Device Version:", 26, 49, 61, 8, kStyleNone},
    {ControlKind::kEdit, DialogControl::kDeviceVersionField, "", 102, 46, 104, 14,
     kStyleReadOnly | kStyleAutoHScroll | kStyleCentered},
    {ControlKind::kGroupBox, DialogControl::kUnnamed, "File Information:", 4, 75, 206, 38, kStyleNone},
    {ControlKind::kStatic, DialogControl::kUnnamed, "File Version:", 25, 94, 55, 8, kStyleNone},
    {ControlKind::kEdit, DialogControl::kFileVersionField, "", 101, 91, 104, 14,
     kStyleReadOnly | kStyleAutoHScroll | kStyleCentered},
    {ControlKind::kGroupBox, DialogControl::kUnnamed, "Update Progress", 3, 120, 208, 59, kStyleNone},
    {ControlKind::kProgress, DialogControl::kProgressBar, "", 9, 136, 197, 15, kStyleSmooth},
}};

// The device list, shown only while several devices are present: it comes
// under the Device Information group, what lies below that moves down by
// kDeviceListHeight, and the dialog grows by as much. With one device or
// none the dialog is the template above, exactly.
inline constexpr int kDeviceListTop = 72;
inline constexpr int kDeviceListHeight = 64;
inline constexpr std::array<ControlTemplate, 2> kDeviceListControls{{
    {ControlKind::kGroupBox, DialogControl::kUnnamed, "Devices present:", 4, 72, 207, 60, kStyleNone},
    {ControlKind::kList, DialogControl::kDeviceList, "", 10, 84, 195, 42, kStyleNone},
}};

// Where a control of the template lies with the list shown or not.
constexpr int RowWithDeviceList(int y, bool listShown) {
    return listShown && y >= kDeviceListTop ? y + kDeviceListHeight : y;
}

inline constexpr DialogTemplate kAboutDialogTemplate{205, 60, "MS Sans Serif", 8};
inline constexpr const char* kAboutCaption = "About";

// The about box's text line names the updater; the front end fills in the
// profile's caption.
inline constexpr std::array<ControlTemplate, 3> kAboutDialogControls{{
    {ControlKind::kIcon, DialogControl::kUnnamed, "", 11, 17, 20, 20, kStyleNone},
    {ControlKind::kStatic, DialogControl::kUnnamed, "", 37, 16, 159, 26, kStyleNone},
    {ControlKind::kPushButton, DialogControl::kOkButton, "OK", 141, 37, 50, 14, kStyleDefaultButton},
}};

}  // namespace updater
