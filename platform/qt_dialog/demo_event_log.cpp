/*
 * Reports what the demo's dialog does as text lines on standard output, by watching Qt events
 * rather than having the dialog announce them. The constructor installs one event filter on the
 * dialog, on some of its controls and on the application, and connects to the device field's text
 * signal. eventFilter then matches the watched object and event type to a line for Print. The last
 * painted progress value and list text are kept, so that a repaint with unchanged content prints
 * nothing.
 */
#include "platform/qt_dialog/demo_event_log.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QWindow>
#include <cstdio>

#include "platform/qt_dialog/qt_update_dialog.h"

namespace updater::qt {

// The dialog must outlive this object, which keeps a reference to it and bare pointers to its
// controls. The casts to QListWidget, QProgressBar and QLineEdit are unchecked and rely on Control
// returning those types.
DemoEventLog::DemoEventLog(QtUpdateDialog& dialog, TraceComment traceComment)
    : m_dialog(dialog),
      m_update(dialog.Control(DialogControl::kUpdateButton)),
      m_progress(dialog.Control(DialogControl::kProgressBar)),
      m_list(dialog.Control(DialogControl::kDeviceList)),
      m_traceComment(std::move(traceComment)) {
    m_dialog.installEventFilter(this);
    m_update->installEventFilter(this);
    m_progress->installEventFilter(this);
    m_list->installEventFilter(this);
    // A list widget draws its rows on its viewport, so the paint events arrive there and not at
    // m_list.
    static_cast<QListWidget*>(m_list)->viewport()->installEventFilter(this);
    qApp->installEventFilter(this);  // the message boxes and menus, made later
    auto* device = static_cast<QLineEdit*>(dialog.Control(DialogControl::kDeviceField));
    // textChanged also fires for text set by the program, not just for typing.
    connect(device, &QLineEdit::textChanged, this, [](const QString& text) {
        Print(text.isEmpty() ? QStringLiteral("device") : QStringLiteral("device ") + text);
    });
}

// The flush matters when stdout is a pipe: the line would otherwise sit in the buffer while the
// reader waits for it.
void DemoEventLog::Print(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool DemoEventLog::eventFilter(QObject* watched, QEvent* event) {
    // `box` stays in scope through the whole else-if chain, and is null there for an object that
    // is no message box.
    if (auto* box = qobject_cast<QMessageBox*>(watched); box && event->type() == QEvent::Show) {
        Print(QStringLiteral("box ") + box->windowTitle());
    } else if (box && event->type() == QEvent::Hide) {
        Print(QStringLiteral("box closed ") + box->windowTitle());
        if (m_traceComment) m_traceComment("box closed " + box->windowTitle().toStdString());
    } else if (auto* menu = qobject_cast<QMenu*>(watched); menu && event->type() == QEvent::Show) {
        QStringList items;
        for (const QAction* action : menu->actions()) items << action->text();
        Print(QStringLiteral("menu ") + items.join(QLatin1Char('|')));
    } else if (watched == &m_dialog && event->type() == QEvent::Show) {
        Print(QStringLiteral("shown %1").arg(m_dialog.winId()));
    } else if (watched == &m_dialog && event->type() == QEvent::Hide) {
        Print(QStringLiteral("hidden"));
    } else if (watched == m_dialog.windowHandle() && event->type() == QEvent::KeyRelease) {
        // The window takes each key event once, before its widgets do.
        const int key = static_cast<QKeyEvent*>(event)->key();
        Print(QStringLiteral("released ") + QKeySequence(key).toString());
    } else if (watched == &m_dialog && event->type() == QEvent::WindowTitleChange) {
        Print(QStringLiteral("title ") + m_dialog.windowTitle());
    } else if (watched == m_update && event->type() == QEvent::EnabledChange) {
        Print(m_update->isEnabled() ? QStringLiteral("update enabled") : QStringLiteral("update disabled"));
    } else if (watched == m_progress && event->type() == QEvent::Paint) {
        const int value = static_cast<QProgressBar*>(m_progress)->value();
        // Starting from -1, a first paint at 0 prints "paint 0", and further paints at 0 print
        // nothing until the value changes.
        if (value != m_paintedValue) Print(QStringLiteral("paint %1").arg(value));
        m_paintedValue = value;
    } else if (watched == m_list && event->type() == QEvent::Hide) {
        Print(QStringLiteral("list hidden"));
        // Forgetting the text makes a list that comes back with the same rows print again.
        m_paintedList.clear();
    } else if (auto* list = static_cast<QListWidget*>(m_list);
               watched == list->viewport() && event->type() == QEvent::Paint) {
        QStringList lines;
        for (int row = 0; row < list->count(); ++row) lines << list->item(row)->text();
        const QString painted = lines.join(QLatin1Char('|'));
        if (painted != m_paintedList) Print(QStringLiteral("list ") + painted);
        m_paintedList = painted;
    }
    // False lets the event go on to its receiver; true would swallow it, and the dialog would stop
    // painting or reacting.
    return false;
}

}  // namespace updater::qt
