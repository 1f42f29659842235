#include "platform/qt_dialog/run_dialog_program.h"

#include "platform/qt_dialog/window_destroyed_watch.h"

namespace updater::qt {

namespace {
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

// The version --version prints, the project's.
QString AboutLine(const DeviceProfile& profile) {
    return Latin1(profile.caption) + QStringLiteral(", Version " UPDATER_VERSION "\nInstalls new firmware into the ") +
           Latin1(profile.name) + QStringLiteral(" over USB.");
}

QString Caption(const DeviceProfile& profile) { return Latin1(profile.caption); }

int RunDialogProgram(const DeviceProfile& profile, const FirmwarePackage& package, HidBus& bus, Clock& clock,
                     ApplicationModeSwitch* applicationMode, HotplugSource* hotplug, PermissionAdvice permissionAdvice,
                     CloseSignals* closeSignals, const std::function<void(QtUpdateDialog&)>& started) {
    QtUpdateDialog view(Caption(profile), AppIcon(), AboutLine(profile));
    // Declared after the view, so it (and its monitor) goes first.
    DialogController dialog(profile, package,
                            {bus, clock, view.Port(), applicationMode, hotplug, std::move(permissionAdvice)});
    view.SetHandlers({[&] { dialog.OnUpdateClicked(); }, [&] { return dialog.OnClose(); },
                      [&](MenuCommand command) { dialog.OnSystemMenu(command); }});
    if (closeSignals) closeSignals->Watch([&] { view.RequestClose(); });
    // The session's end comes as SIGTERM, or through the session manager's
    // commit request, which Qt answers by closing the windows: a close that
    // is refused while an update runs cancels a logout that may be cancelled.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &view, [&] { view.RequestClose(); });
    dialog.OnInitDialog();
    if (started) started(view);
    WindowDestroyedWatch destroyedWatch(view, [&] { view.RequestClose(); });
    view.exec();
    return 0;
}

}  // namespace updater::qt
