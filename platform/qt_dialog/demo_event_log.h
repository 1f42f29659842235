// The demo's --events: what the window does, one line at a time on standard
// output, flushed at once, for a test that drives the demo from outside:
//   shown WINDOW_ID      the dialog is on the screen
//   update enabled|disabled
//   title TEXT
//   paint VALUE          the progress bar painted a value it had not painted yet
//   box CAPTION          a message box is shown
//   menu ITEM|ITEM...    a popup menu is shown, with its items' texts
//   ended                the dialog has ended
#pragma once

#include <QObject>

namespace updater::qt {

class QtUpdateDialog;

class DemoEventLog final : public QObject {
public:
    explicit DemoEventLog(QtUpdateDialog& dialog);
    static void Print(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtUpdateDialog& m_dialog;
    QWidget* m_update;
    QWidget* m_progress;
    int m_paintedValue = -1;
};

}  // namespace updater::qt
