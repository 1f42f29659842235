// The dialogs' templates: every control with its ID, text, position and
// size in dialog units and its style, as each front end lays them out.
#pragma once

#include <array>

#include "app/dialog_resources.h"

namespace updater {

enum class ControlKind { kPushButton, kGroupBox, kStatic, kEdit, kProgress, kIcon };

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
    int id;  // -1: no ID of its own
    const char* text;
    int x, y, width, height;
    unsigned style;
};

inline constexpr int kNoControlId = -1;
inline constexpr int IDOK_BUTTON = 1;

struct DialogTemplate {
    int width, height;  // dialog units
    const char* fontFace;
    int fontPoints;
};

inline constexpr DialogTemplate kUpdateDialogTemplate{215, 184, "MS Sans Serif", 8};

inline constexpr std::array<ControlTemplate, 11> kUpdateDialogControls{{
    {ControlKind::kPushButton, IDC_BUTTON_UPDATE, "Update", 76, 157, 60, 16, kStyleDisabled},
    {ControlKind::kGroupBox, kNoControlId, "Device Information:", 4, 7, 207, 62, kStyleNone},
    {ControlKind::kStatic, kNoControlId, "Device:", 26, 25, 29, 8, kStyleNone},
    {ControlKind::kEdit, IDC_EDIT_DEVICE, "", 65, 20, 141, 14, kStyleReadOnly | kStyleAutoHScroll},
    {ControlKind::kStatic, kNoControlId, "Device Version:", 26, 49, 61, 8, kStyleNone},
    {ControlKind::kEdit, IDC_EDIT_DEVICE_VERSION, "", 102, 46, 104, 14,
     kStyleReadOnly | kStyleAutoHScroll | kStyleCentered},
    {ControlKind::kGroupBox, kNoControlId, "File Information:", 4, 75, 206, 38, kStyleNone},
    {ControlKind::kStatic, kNoControlId, "File Version:", 25, 94, 55, 8, kStyleNone},
    {ControlKind::kEdit, IDC_EDIT_FILE_VERSION, "", 101, 91, 104, 14,
     kStyleReadOnly | kStyleAutoHScroll | kStyleCentered},
    {ControlKind::kGroupBox, kNoControlId, "Update Progress", 3, 120, 208, 59, kStyleNone},
    {ControlKind::kProgress, IDC_PROGRESS_UPDATE, "", 9, 136, 197, 15, kStyleSmooth},
}};

inline constexpr DialogTemplate kAboutDialogTemplate{205, 60, "MS Sans Serif", 8};
inline constexpr const char* kAboutCaption = "About";

// The about box's text line names the updater; the front end fills in the
// profile's caption.
inline constexpr std::array<ControlTemplate, 3> kAboutDialogControls{{
    {ControlKind::kIcon, IDR_MAINFRAME, "", 11, 17, 20, 20, kStyleNone},
    {ControlKind::kStatic, kNoControlId, "", 37, 16, 159, 26, kStyleNone},
    {ControlKind::kPushButton, IDOK_BUTTON, "OK", 141, 37, 50, 14, kStyleDefaultButton},
}};

}  // namespace updater
