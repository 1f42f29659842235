// The dialog's handlers: start-up, Update, close and the system menu.
#include "app/dialog_resources.h"
#include "app/update_firmware_dlg.h"
#include "firmware/release_word.h"
#include "firmware/selected_profile.h"

namespace updater {

namespace {
constexpr std::uint32_t kBusyGraceMs = 100;  // lets a keep-alive in flight finish first
}

template <class Profile>
void CUpdateFirmwareDlg<Profile>::OnInitDialog() {
    // The front end has added the About item and set the icons.
    if constexpr (Profile::kSwitchApplicationMode) {
        std::lock_guard lock(m_deviceLock);
        m_hAppDevice.reset();
        SwitchApplicationModeDevice();
    }
    m_bRunning = true;
    {
        std::lock_guard lock(m_deviceLock);
        m_hBootDevice.reset();
    }
    m_bBusy = false;
    m_stop.Reset();
    m_pMonitorThread = std::make_unique<std::thread>([this] { MonitorThreadProc(); });

    m_view.SetFieldText(DialogField::kDevice, "");
    m_view.SetFieldText(DialogField::kDeviceVersion, "");
    m_view.SetFieldText(DialogField::kFileVersion, FormatRelease(Profile::Package().fileRelease));
}

template <class Profile>
void CUpdateFirmwareDlg<Profile>::OnBnClickedUpdate() {
    m_bBusy = true;
    m_clock.SleepFor(kBusyGraceMs);
    {
        std::lock_guard lock(m_deviceLock);
        // Finds and identifies the device again; nothing is shown if it is gone.
        if (FindBootloaderDevice()) UpdateFirmware(Profile::Package());
    }
    m_bBusy = false;
}

template <class Profile>
void CUpdateFirmwareDlg<Profile>::OnClose() {
    StopMonitor();
}

template <class Profile>
bool CUpdateFirmwareDlg<Profile>::OnSysCommand(unsigned commandId) {
    if ((commandId & 0xFFF0) != IDM_ABOUTBOX) return false;
    m_view.ShowAboutBox();
    return true;
}

template void CUpdateFirmwareDlg<SelectedProfile>::OnInitDialog();
template void CUpdateFirmwareDlg<SelectedProfile>::OnBnClickedUpdate();
template void CUpdateFirmwareDlg<SelectedProfile>::OnClose();
template bool CUpdateFirmwareDlg<SelectedProfile>::OnSysCommand(unsigned);

}  // namespace updater
