// Stopping the monitor, which every way of ending the dialog reaches
// (including the dialog object's destructor).
#include "app/update_firmware_dlg.h"
#include "firmware/selected_profile.h"

namespace updater {

template <class Profile>
void CUpdateFirmwareDlg<Profile>::StopMonitor() {
    m_bRunning = false;
    m_stop.Request();
    // Joined, never killed: every wait of the monitor ends on the stop, and
    // a read in flight within its time limit.
    if (m_pMonitorThread && m_pMonitorThread->joinable()) m_pMonitorThread->join();
    m_pMonitorThread.reset();
}

template void CUpdateFirmwareDlg<SelectedProfile>::StopMonitor();

}  // namespace updater
