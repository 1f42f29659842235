// Runs one dialog program: the Qt dialog as the view of the dialog's logic,
// modal, until it ends.
#pragma once

#include <QApplication>
#include <functional>

#include "app/dialog_controller.h"
#include "platform/qt_dialog/app_icon.h"
#include "platform/qt_dialog/close_signals.h"
#include "platform/qt_dialog/qt_update_dialog.h"

namespace updater::qt {

QString AboutLine(const DeviceProfile& profile);
QString Caption(const DeviceProfile& profile);

// `closeSignals` (made at the start of main) brings the signals in as close
// requests. `started` runs once the dialog is set up, before it is shown
// (the demo uses it to watch the dialog).
int RunDialogProgram(const DeviceProfile& profile, const FirmwarePackage& package, HidBus& bus, Clock& clock,
                     ApplicationModeSwitch* applicationMode, HotplugSource* hotplug, PermissionAdvice permissionAdvice,
                     CloseSignals* closeSignals, const std::function<void(QtUpdateDialog&)>& started = {});

}  // namespace updater::qt
