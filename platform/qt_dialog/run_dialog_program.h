// Runs one dialog program: the Qt dialog as the view of the dialog object,
// modal, until it ends.
#pragma once

#include <QApplication>
#include <functional>

#include "app/update_firmware_dlg.h"
#include "platform/qt_dialog/app_icon.h"
#include "platform/qt_dialog/qt_update_dialog.h"

namespace updater::qt {

template <class Profile>
QString AboutLine() {
    return QString::fromLatin1(Profile::kCaption.data(), static_cast<qsizetype>(Profile::kCaption.size())) +
           QStringLiteral(", Version 0.1\nInstalls new firmware into the ") +
           QString::fromLatin1(Profile::kName.data(), static_cast<qsizetype>(Profile::kName.size())) +
           QStringLiteral(" over USB.");
}

template <class Profile>
QString Caption() {
    return QString::fromLatin1(Profile::kCaption.data(), static_cast<qsizetype>(Profile::kCaption.size()));
}

// `started` runs once the dialog is set up, before it is shown (the demo
// uses it to let its emulated device arrive).
template <class Profile>
int RunDialogProgram(HidBus& bus, Clock& clock, RumblePort* rumble,
                     const std::function<void(QtUpdateDialog&)>& started = {}) {
    QtUpdateDialog view(Caption<Profile>(), AppIcon(), AboutLine<Profile>());
    // Declared after the view, so it (and its monitor) goes first.
    CUpdateFirmwareDlg<Profile> dlg({bus, clock, view.Port(), rumble});
    view.SetHandlers({[&] { dlg.OnBnClickedUpdate(); }, [&] { dlg.OnClose(); },
                      [&](unsigned id) { return dlg.OnSysCommand(id); }});
    dlg.OnInitDialog();
    if (started) started(view);
    view.exec();
    return 0;
}

}  // namespace updater::qt
