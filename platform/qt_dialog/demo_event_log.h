// The demo's --events: what the window does, one line at a time on standard
// output, flushed at once, for a test that drives the demo from outside:
//   shown WINDOW_ID      the dialog is on the screen
//   update enabled|disabled
//   device TEXT          the Device field's new text (empty: "device")
//   title TEXT
//   paint VALUE          the progress bar painted a value it had not painted yet
//   box CAPTION          a message box is shown
//   box closed CAPTION   it is hidden again, before its end is told to anyone;
//                        also a comment in the device's wire trace, so that
//                        what went out after it can be told from what came before
//   list LINE|LINE...    the device list painted lines it had not painted yet
//                        (several devices present: the first stands for all)
//   list hidden          the device list left (one device or none)
//   menu ITEM|ITEM...    a popup menu is shown, with its items' texts
//   released KEY         the dialog's window took the release of KEY: the key's
//                        press has been handled by then
//   hidden               the dialog left the screen
//   ended                the dialog has ended
#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace updater::qt {

class QtUpdateDialog;

class DemoEventLog final : public QObject {
public:
    using TraceComment = std::function<void(const std::string& text)>;
    DemoEventLog(QtUpdateDialog& dialog, TraceComment traceComment);
    static void Print(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QtUpdateDialog& m_dialog;
    QWidget* m_update;
    QWidget* m_progress;
    QWidget* m_list;
    QString m_paintedList;
    TraceComment m_traceComment;
    int m_paintedValue = -1;
};

}  // namespace updater::qt
