#pragma once

#include <QDialog>
#include <QIcon>

namespace updater::qt {

// The About box: the icon, a line naming the updater, and OK.
class QtAboutDialog final : public QDialog {
public:
    QtAboutDialog(const QIcon& icon, const QString& line, QWidget* parent);
};

}  // namespace updater::qt
