// The dialog view on the Win32 dialog's own controls. UI thread only:
// UiThreadView brings the other threads' calls here.
#pragma once

#include <windows.h>

#include "app/dialog_view.h"

namespace updater::win32 {

// Posted to the dialog when the monitor has ended after a close request.
inline constexpr UINT kMonitorEndedMessage = WM_APP + 2;

class ControlsView final : public DialogView {
public:
    explicit ControlsView(HINSTANCE instance) : m_instance(instance) {}
    void Attach(HWND dialog) { m_dialog = dialog; }

    void ShowMessageBox(std::string_view text, std::string_view caption) override;
    void CloseMessageBoxes() override;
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
    void ShowClosingAfterUpdate() override;
    void MonitorEnded() override;

    bool Waiting() const { return m_waitDepth > 0; }

private:
    LRESULT SendToProgress(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    HWND m_dialog = nullptr;
    int m_waitDepth = 0;
    HCURSOR m_cursorBeforeWait = nullptr;
};

}  // namespace updater::win32
