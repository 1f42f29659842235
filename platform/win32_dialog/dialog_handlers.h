// What the Win32 dialog window asks of the dialog's logic: the handlers of
// CUpdateFirmwareDlg (app/), whatever its profile. The window routes
// messages; all that the handlers decide stays in app/.
#pragma once

namespace updater::win32 {

class DialogHandlers {
public:
    virtual ~DialogHandlers() = default;
    virtual void OnInitDialog() = 0;
    virtual void OnBnClickedUpdate() = 0;
    virtual void OnClose() = 0;
    virtual bool OnSysCommand(unsigned commandId) = 0;
};

template <class Dialog>
class HandlersOf final : public DialogHandlers {
public:
    explicit HandlersOf(Dialog& dialog) : m_dialog(dialog) {}
    void OnInitDialog() override { m_dialog.OnInitDialog(); }
    void OnBnClickedUpdate() override { m_dialog.OnBnClickedUpdate(); }
    void OnClose() override { m_dialog.OnClose(); }
    bool OnSysCommand(unsigned commandId) override { return m_dialog.OnSysCommand(commandId); }

private:
    Dialog& m_dialog;
};

}  // namespace updater::win32
