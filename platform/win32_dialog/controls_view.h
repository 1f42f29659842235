// The dialog view on the Win32 dialog's own controls. UI thread only:
// UiThreadView brings the other threads' calls here.
#pragma once

#include <windows.h>

#include "app/dialog_view.h"
#include "platform/win32_dialog/device_list_box.h"
#include "platform/win32_dialog/dpi_layout.h"

namespace updater::win32 {

// Posted to the dialog when the monitor has ended after a close request.
inline constexpr UINT kMonitorEndedMessage = WM_APP + 2;

class ControlsView final : public DialogView {
public:
    // `layout`: the dialog's, which the device list moves rows in; none
    // for a view without the list.
    explicit ControlsView(HINSTANCE instance, DpiLayout* layout = nullptr) : m_instance(instance), m_layout(layout) {}
    void Attach(HWND dialog) { m_dialog = dialog; }
    // At WM_INITDIALOG, before the layout captures the controls.
    void CreateDeviceList() {
        if (m_layout) m_deviceList.Create(m_dialog, m_instance);
    }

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

    bool Waiting() const { return m_waitDepth > 0; }

private:
    LRESULT SendToProgress(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    DpiLayout* m_layout;
    DeviceListBox m_deviceList;
    HWND m_dialog = nullptr;
    int m_waitDepth = 0;
    HCURSOR m_cursorBeforeWait = nullptr;
};

}  // namespace updater::win32
