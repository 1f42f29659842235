// Tells whether the keyboard focus sits where the user put it (Tab, a click,
// a mnemonic) rather than where the program or the window's activation did,
// so that the dialog moves the focus to Update only when that takes nothing
// from the user.
#pragma once

#include <QObject>
#include <QWidget>

namespace updater::qt {

class UserFocusWatch final : public QObject {
public:
    explicit UserFocusWatch(QWidget& window);
    // Each of the window's focusable controls is watched.
    void Watch(QWidget& control);

    // The window's focus is on a control the user moved it to.
    bool UserPlacedFocus() const;

    // Focus moves made by the program itself while it lives (Qt moves the
    // focus on with a Tab reason when the focused control is disabled).
    class ProgramMove {
    public:
        explicit ProgramMove(UserFocusWatch& watch) : m_watch(watch) { m_watch.m_programMoving = true; }
        ~ProgramMove() { m_watch.m_programMoving = false; }
        ProgramMove(const ProgramMove&) = delete;
        ProgramMove& operator=(const ProgramMove&) = delete;

    private:
        UserFocusWatch& m_watch;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    QWidget* m_placedByUser = nullptr;
    bool m_programMoving = false;
};

}  // namespace updater::qt
