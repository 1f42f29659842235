// The main dialog on Qt Widgets: the controls of the dialog template laid
// out in dialog units. The dialog's logic talks to it through Port(), which
// brings the monitor thread's calls to the UI thread.
#pragma once

#include <QDialog>
#include <QIcon>
#include <functional>
#include <map>
#include <vector>

#include "app/dialog_layout.h"
#include "app/dialog_view.h"
#include "app/ui_thread_view.h"

class QGroupBox;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace updater::qt {

class UserFocusWatch;

// The widget's own view calls are UI-thread only, hence private: others go
// through Port().
class QtUpdateDialog final : public QDialog, private DialogView {
public:
    struct Handlers {
        std::function<void()> update;                // Update clicked
        // A close was asked for, however. True when the window may go at
        // once; otherwise it stays until MonitorEnded.
        std::function<bool()> close;
        std::function<void(MenuCommand)> menuCommand; // the About item
    };

    QtUpdateDialog(const QString& caption, const QIcon& icon, const QString& aboutLine);
    void SetHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    // The view port for the dialog object, usable from any thread.
    DialogView& Port() { return m_port; }

    // A named control, or any by its index in the template.
    QWidget* Control(DialogControl control) const;
    QWidget* ControlAt(std::size_t templateIndex) const;
    void ShowAbout();

    // A close from outside the window (a signal, the session's end, the
    // window destroyed by another program): taken as the close button is.
    void RequestClose();

private:
    // DialogView, on the UI thread.
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void CloseMessageBoxes() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetProgressRange(int low, int high) override;
    void SetProgressStep(int step) override;
    void SetProgressPos(int pos) override;
    void ProgressStepIt() override;
    void SetFieldText(DialogField field, std::string_view text) override;
    void ShowDeviceList(DeviceList list) override;
    std::vector<std::string> ChosenDevices() override;
    void EnableUpdateButton(bool enabled) override;
    bool IsShiftDown() override;
    void ShowAboutBox() override;
    void ShowClosingAfterUpdate() override;
    void MonitorEnded() override;

    void EndNow();
    // Every control at its place, the list's rows there or not.
    void LayOut(bool listShown);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    Handlers m_handlers;
    QString m_aboutLine;
    std::map<DialogControl, QWidget*> m_byControl;
    std::vector<QWidget*> m_byIndex;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_update = nullptr;
    QGroupBox* m_listGroup = nullptr;
    QListWidget* m_list = nullptr;
    std::vector<std::string> m_listNames;  // of the list's device rows, after its first
    UserFocusWatch* m_focusWatch = nullptr;  // a child of the dialog
    int m_step = 1;
    int m_waitDepth = 0;
    std::vector<QMessageBox*> m_openBoxes;  // innermost last
    QString m_caption;
    bool m_closeRequested = false;
    bool m_monitorEnded = false;
    bool m_ended = false;
    UiThreadView m_port;
};

}  // namespace updater::qt
