// Report primitives on the held bootloader device.
#include "app/update_firmware_dlg.h"
#include "device/bootloader_protocol.h"
#include "firmware/selected_profile.h"

namespace updater {

template <class Profile>
bool CUpdateFirmwareDlg<Profile>::WriteReport() {
    if (!m_hBootDevice) return false;
    bool ok = m_hBootDevice->WriteReport(m_OutReport);
    // The count is all or nothing: 65, report ID included, on success and 0 on failure. With no
    // device held, the early return leaves the previous call's count in place.
    m_dwWritten = ok ? static_cast<std::uint32_t>(kReportSize) : 0;
    return ok;
}

template <class Profile>
bool CUpdateFirmwareDlg<Profile>::ReadReport() {
    if (!m_hBootDevice) return false;
    bool ok = m_hBootDevice->ReadReport(m_InReport, kReadTimeoutMs);
    m_dwRead = ok ? static_cast<std::uint32_t>(kReportSize) : 0;
    return ok;
}

// The template bodies live in this source file, so other translation units can link against these
// two methods just for the profile instantiated here.
template bool CUpdateFirmwareDlg<SelectedProfile>::WriteReport();
template bool CUpdateFirmwareDlg<SelectedProfile>::ReadReport();

}  // namespace updater
