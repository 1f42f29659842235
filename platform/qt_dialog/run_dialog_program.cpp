#include "platform/qt_dialog/run_dialog_program.h"

#include <QGuiApplication>
#include <QSessionManager>

#include "common/keep_awake.h"
#include "history/process_history_file.h"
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
    // Where the command-line programs write theirs; the program's file name names it.
    auto historyFile = ProcessHistoryFile(ProcessEnvironment());
    DialogHistory history{historyFile ? &*historyFile : nullptr, QCoreApplication::applicationName().toStdString(),
                          UPDATER_VERSION};
    QtUpdateDialog view(Caption(profile), AppIcon(), AboutLine(profile));
    // Declared after the view, so it (and its monitor) goes first.
    // Emulated devices too: the demo rehearses a real update.
    const auto keepAwake = MakeSystemKeepAwake(QCoreApplication::applicationName().toStdString(), KeepAwakeReason(profile.name));
    DialogController dialog(
        profile, package,
        {bus, clock, view.Port(), applicationMode, hotplug, std::move(permissionAdvice), std::move(history),
         keepAwake.get()});
    view.SetHandlers({[&] { dialog.OnUpdateClicked(); }, [&] { return dialog.OnClose(); },
                      [&](MenuCommand command) { dialog.OnSystemMenu(command); }});
    if (closeSignals) closeSignals->Watch([&] { view.RequestClose(); });
#if QT_CONFIG(sessionmanager)
    // The session manager asks before the session ends: while flashing the
    // answer is "not now" where one may be given. Not a close by itself:
    // the SIGTERM that ends the session is the first close.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &view, [&](QSessionManager& manager) {
        if (!dialog.Updating()) return;
        if (manager.allowsInteraction()) {
            manager.cancel();
            manager.release();
        }
    }, Qt::DirectConnection);
#endif
    // Quitting the application ends the dialog's loop; the monitor is then
    // waited for, after an update that runs.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &view, [&] {
        if (!dialog.Closing()) view.RequestClose();
    });
    dialog.OnInitDialog();
    if (started) started(view);
    WindowDestroyedWatch destroyedWatch(view, [&] { view.RequestClose(); });
    view.exec();
    return 0;
}

}  // namespace updater::qt
