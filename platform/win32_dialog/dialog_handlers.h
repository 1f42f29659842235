// What the Win32 dialog window asks of the dialog's logic: its handlers.
// The window routes messages; all that the handlers decide stays in app/.
#pragma once

#include "app/dialog_controller.h"

namespace updater::win32 {

class DialogHandlers {
public:
    virtual ~DialogHandlers() = default;
    virtual void OnInitDialog() = 0;
    virtual void OnBnClickedUpdate() = 0;
    virtual void OnClose() = 0;
    virtual bool OnSysCommand(unsigned commandId) = 0;
};

class ControllerHandlers final : public DialogHandlers {
public:
    explicit ControllerHandlers(DialogController& controller) : m_controller(controller) {}
    void OnInitDialog() override { m_controller.OnInitDialog(); }
    void OnBnClickedUpdate() override { m_controller.OnBnClickedUpdate(); }
    void OnClose() override { m_controller.OnClose(); }
    bool OnSysCommand(unsigned commandId) override { return m_controller.OnSysCommand(commandId); }

private:
    DialogController& m_controller;
};

}  // namespace updater::win32
