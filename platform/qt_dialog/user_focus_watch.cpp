#include "platform/qt_dialog/user_focus_watch.h"

#include <QFocusEvent>

namespace updater::qt {

namespace {
bool IsUsersMove(Qt::FocusReason reason) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::MouseFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return false;
    }
}

// The window's activation, a popup or a menu closing hands the focus back
// to where it was: that keeps whoever placed it.
bool ReturnsFocus(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
           reason == Qt::MenuBarFocusReason;
}
}  // namespace

UserFocusWatch::UserFocusWatch(QWidget& window) : QObject(&window), m_window(window) {}

void UserFocusWatch::Watch(QWidget& control) { control.installEventFilter(this); }

bool UserFocusWatch::UserPlacedFocus() const {
    return m_placedByUser && m_window.focusWidget() == m_placedByUser;
}

bool UserFocusWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (!ReturnsFocus(reason))
            m_placedByUser = (!m_programMoving && IsUsersMove(reason)) ? static_cast<QWidget*>(watched) : nullptr;
    }
    return false;
}

}  // namespace updater::qt
