// The device monitor: searches for the device once a second, identifies it,
// keeps it alive every 200 ms and notices its removal.
#include "app/dialog_resources.h"
#include "app/program_state.h"
#include "app/update_firmware_dlg.h"
#include "device/bootloader_protocol.h"
#include "firmware/release_word.h"
#include "firmware/selected_profile.h"

namespace updater {

namespace {
constexpr std::uint32_t kSearchIntervalMs = 1000;
constexpr std::uint32_t kKeepAliveIntervalMs = 200;
}  // namespace

template <class Profile>
void CUpdateFirmwareDlg<Profile>::MonitorThreadProc() {
    while (m_bRunning) {
        bool held;
        {
            // A snapshot only: the lock is freed before the sleep so the Update handler can take
            // it, which is why both passes check the handle again.
            std::lock_guard lock(m_deviceLock);
            held = m_hBootDevice != nullptr;
        }
        if (!held) {
            if (!MonitorSleep(kSearchIntervalMs)) break;
            MonitorSearchPass();
        } else {
            if (!MonitorSleep(kKeepAliveIntervalMs)) break;
            if (m_bBusy) continue;  // the Update handler has the device
            MonitorKeepAlivePass();
        }
    }
}

template <class Profile>
bool CUpdateFirmwareDlg<Profile>::MonitorSleep(std::uint32_t ms) {
    if constexpr (Profile::kRaiseTimerResolution) m_clock.RaiseTimerResolution();
    // A stop request ends the sleep early, and the false result makes the loop break instead of
    // running another pass.
    bool completed = m_clock.SleepFor(ms, &m_stop);
    if constexpr (Profile::kRaiseTimerResolution) m_clock.RestoreTimerResolution();
    return completed && m_bRunning;
}

template <class Profile>
void CUpdateFirmwareDlg<Profile>::MonitorSearchPass() {
    // Checked before locking: the Update handler holds the lock for its whole update, and the
    // monitor would block here until it ended.
    if (m_bBusy) return;
    std::lock_guard lock(m_deviceLock);
    if (m_hBootDevice) return;  // the Update handler found it meanwhile
    if (FindBootloaderDevice()) {
        if (m_stop.Requested()) return;
        if (QueryDeviceIdentity()) {
            m_view.SetFieldText(DialogField::kDevice, Profile::kDeviceText);
            m_view.SetFieldText(DialogField::kDeviceVersion, FormatRelease(g_DeviceRelease));
            m_view.EnableUpdateButton(true);
        } else {
            // Held but not trusted: Update stays disabled until it is unplugged.
            m_view.SetFieldText(DialogField::kDevice, kUnknownDeviceText);
        }
        // A bootloader that was found, identified or not, ends the pass; the application-mode
        // switch is tried only when the search finds none.
        return;
    }
    if constexpr (Profile::kSwitchApplicationMode) {
        if (!m_stop.Requested()) SwitchApplicationModeDevice();
    }
}

template <class Profile>
void CUpdateFirmwareDlg<Profile>::MonitorKeepAlivePass() {
    std::lock_guard lock(m_deviceLock);
    // Either may have changed between the loop's check and getting this lock.
    if (m_bBusy || !m_hBootDevice) return;
    SetCommandHeader(m_OutReport, CMD_KEEP_ALIVE);
    // A failed write counts as removal: dropping the handle sends the loop back to searching,
    // every 1000 ms instead of 200 ms.
    if (WriteReport()) return;
    // The device is gone.
    m_hBootDevice.reset();
    m_view.SetFieldText(DialogField::kDevice, "");
    m_view.SetFieldText(DialogField::kDeviceVersion, "");
    m_view.EnableUpdateButton(false);
    m_view.SetProgressPos(0);
}

// The caller must hold m_deviceLock, as OnInitDialog and MonitorSearchPass do.
template <class Profile>
void CUpdateFirmwareDlg<Profile>::SwitchApplicationModeDevice() {
    if constexpr (Profile::kSwitchApplicationMode) {
        if (FindApplicationDevice()) EnterBootloader();
    }
}

// The template bodies are in this source file, so members called from other sources are
// instantiated here for the linker to find.
template void CUpdateFirmwareDlg<SelectedProfile>::MonitorThreadProc();
template void CUpdateFirmwareDlg<SelectedProfile>::SwitchApplicationModeDevice();

}  // namespace updater
