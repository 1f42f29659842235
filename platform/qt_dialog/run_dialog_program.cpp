#include "platform/qt_dialog/run_dialog_program.h"

namespace updater::qt {

namespace {
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

QString AboutLine(const DeviceProfile& profile) {
    return Latin1(profile.caption) + QStringLiteral(", Version 0.1\nInstalls new firmware into the ") +
           Latin1(profile.name) + QStringLiteral(" over USB.");
}

QString Caption(const DeviceProfile& profile) { return Latin1(profile.caption); }

int RunDialogProgram(const DeviceProfile& profile, const FirmwarePackage& package, HidBus& bus, Clock& clock,
                     ApplicationModeSwitch* applicationMode, HotplugSource* hotplug, PermissionAdvice permissionAdvice,
                     const std::function<void(QtUpdateDialog&)>& started) {
    QtUpdateDialog view(Caption(profile), AppIcon(), AboutLine(profile));
    // Declared after the view, so it (and its monitor) goes first.
    DialogController dialog(profile, package,
                            {bus, clock, view.Port(), applicationMode, hotplug, std::move(permissionAdvice)});
    view.SetHandlers({[&] { dialog.OnUpdateClicked(); }, [&] { dialog.OnClose(); },
                      [&](MenuCommand command) { dialog.OnSystemMenu(command); }});
    dialog.OnInitDialog();
    if (started) started(view);
    view.exec();
    return 0;
}

}  // namespace updater::qt
