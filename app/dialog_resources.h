// Texts of the dialogs shared by every front end.
#pragma once

namespace updater {

inline constexpr const char* kAboutMenuText = "&About.";
inline constexpr const char* kUnknownDeviceText = "Unknown Device !";

}  // namespace updater
