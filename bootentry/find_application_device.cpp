// Recognition of the receiver running its normal firmware.
#include "app/update_firmware_dlg.h"
#include "bootentry/app_mode_ids.h"
#include "firmware/selected_profile.h"

namespace updater {

template <class Profile>
int CUpdateFirmwareDlg<Profile>::FindApplicationDevice(ScanReport* report) {
    static_assert(Profile::kSwitchApplicationMode, "bootloader entry is the receiver's only");
    m_hAppDevice.reset();
    DeviceMatch match;
    // The table decides alone; where the enumeration tells the ids, a device
    // not in the table is never opened.
    match.idsCanMatch = IsAppModeId;
    return ScanForDevice(m_bus, m_hAppDevice, match, report) ? 1 : 0;
}

template int CUpdateFirmwareDlg<SelectedProfile>::FindApplicationDevice(ScanReport*);

}  // namespace updater
