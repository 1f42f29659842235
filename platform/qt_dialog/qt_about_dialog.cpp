/*
 * Builds the About box from its dialog template, one child widget for each control of a handled
 * kind, placed in pixels converted from dialog units. The dialog is the parent of the widgets and
 * deletes them with itself.
 */
#include "platform/qt_dialog/qt_about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "app/dialog_layout.h"
#include "platform/qt_dialog/dialog_units.h"

namespace updater::qt {

QtAboutDialog::QtAboutDialog(const QIcon& icon, const QString& line, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kAboutCaption));
    // Must come before the units, which are measured from this font; the size and every position
    // below depend on them.
    setFont(DialogFont(kAboutDialogTemplate.fontFace, kAboutDialogTemplate.fontPoints));
    const DialogUnits units(font());
    setFixedSize(units.ToPixels(0, 0, kAboutDialogTemplate.width, kAboutDialogTemplate.height).size());
    for (const auto& control : kAboutDialogControls) {
        const QRect rect = units.ToPixels(control.x, control.y, control.width, control.height);
        switch (control.kind) {
        case ControlKind::kIcon: {
            auto* label = new QLabel(this);
            // The icon may supply a smaller pixmap than asked for; the label still takes the
            // template's full rectangle.
            label->setPixmap(icon.pixmap(rect.size()));
            label->setGeometry(rect);
            break;
        }
        case ControlKind::kStatic: {
            // Static controls show the caller's line, not the template's text.
            auto* label = new QLabel(line, this);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setGeometry(rect);
            break;
        }
        case ControlKind::kPushButton: {
            auto* ok = new QPushButton(QString::fromLatin1(control.text), this);
            ok->setDefault(true);
            ok->setGeometry(rect);
            connect(ok, &QPushButton::clicked, this, &QDialog::accept);
            break;
        }
        // Other kinds of control get no widget.
        default:
            break;
        }
    }
}

}  // namespace updater::qt
