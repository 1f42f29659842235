// The main dialog on Qt Widgets: the controls of the dialog template laid
// out in dialog units, and the view port the dialog object talks to.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QThread>
#include <functional>
#include <map>

#include "app/dialog_view.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace updater::qt {

class QtUpdateDialog final : public QDialog, public DialogView {
public:
    struct Handlers {
        std::function<void()> update;                // Update clicked
        std::function<void()> close;                 // the dialog is ending, however
        std::function<bool(unsigned)> systemCommand; // the About item
    };

    QtUpdateDialog(const QString& caption, const QIcon& icon, const QString& aboutLine);
    void SetHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    // Control by its ID, or by its index in the template for those without.
    QWidget* Control(int id) const;
    QWidget* ControlAt(std::size_t templateIndex) const;
    void ShowAbout();

    // DialogView.
    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void SetProgressRange(int low, int high) override;
    void SetProgressStep(int step) override;
    void SetProgressPos(int pos) override;
    void ProgressStepIt() override;
    void SetFieldText(DialogField field, std::string_view text) override;
    void EnableUpdateButton(bool enabled) override;
    bool IsShiftDown() override;
    void ShowAboutBox() override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    // Calls from the monitor thread are queued to the UI thread, in order.
    template <class F>
    void OnUiThread(F&& call) {
        if (QThread::currentThread() == thread()) {
            call();
        } else {
            QMetaObject::invokeMethod(this, std::forward<F>(call), Qt::QueuedConnection);
        }
    }
    void RepaintProgress();

    Handlers m_handlers;
    QString m_aboutLine;
    std::map<int, QWidget*> m_byId;
    std::vector<QWidget*> m_byIndex;
    QLineEdit* m_device = nullptr;
    QLineEdit* m_deviceVersion = nullptr;
    QLineEdit* m_fileVersion = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_update = nullptr;
    int m_step = 1;
    int m_waitDepth = 0;
    bool m_ended = false;
};

}  // namespace updater::qt
