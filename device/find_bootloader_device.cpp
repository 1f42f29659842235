// Identification of the bootloader of this program's own product.
#include "app/program_state.h"
#include "app/update_firmware_dlg.h"
#include "device/bootloader_protocol.h"
#include "firmware/selected_profile.h"

namespace updater {

template <class Profile>
int CUpdateFirmwareDlg<Profile>::QueryDeviceIdentity() {
    SetCommandHeader(m_OutReport, CMD_READ_INFO);
    if (!WriteReport()) return 0;
    // Both products' bootloaders share their USB ids: without a reply the
    // device could be the other product, so it is not identified.
    if (!ReadReport()) return 0;
    if (ReplyIdentityWord(m_InReport) != Profile::kIdentityByte) return 0;
    g_DeviceRelease = ReplyRelease(m_InReport);
    return 1;
}

template <class Profile>
int CUpdateFirmwareDlg<Profile>::FindBootloaderDevice(ScanReport* report) {
    m_hBootDevice.reset();
    DeviceMatch match;
    match.idsCanMatch = IsBootloaderIds;
    match.onlyIds = HidIds{kBootloaderVendorId, kBootloaderProductId};
    match.accept = [this](HidIds) { return QueryDeviceIdentity() != 0; };
    match.stop = &m_stop;
    return ScanForDevice(m_bus, m_hBootDevice, match, report) ? 1 : 0;
}

template int CUpdateFirmwareDlg<SelectedProfile>::QueryDeviceIdentity();
template int CUpdateFirmwareDlg<SelectedProfile>::FindBootloaderDevice(ScanReport*);

}  // namespace updater
