// What the Win32 dialog window asks of the dialog's logic: its handlers.
// The window routes messages; all that the handlers decide stays in app/.
#pragma once

#include "app/dialog_controller.h"

namespace updater::win32 {

class DialogHandlers {
public:
    virtual ~DialogHandlers() = default;
    virtual void OnInitDialog() = 0;
    virtual void OnUpdateClicked() = 0;
    virtual void OnClose() = 0;
    virtual void OnSystemMenu(MenuCommand command) = 0;
};

class ControllerHandlers final : public DialogHandlers {
public:
    explicit ControllerHandlers(DialogController& controller) : m_controller(controller) {}
    void OnInitDialog() override { m_controller.OnInitDialog(); }
    void OnUpdateClicked() override { m_controller.OnUpdateClicked(); }
    void OnClose() override { m_controller.OnClose(); }
    void OnSystemMenu(MenuCommand command) override { m_controller.OnSystemMenu(command); }

private:
    DialogController& m_controller;
};

}  // namespace updater::win32
