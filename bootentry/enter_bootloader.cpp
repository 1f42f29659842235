// The request that sends the receiver into its bootloader, with the rumble
// cue before it.
#include <span>

#include "app/update_firmware_dlg.h"
#include "bootentry/entry_request.h"
#include "bootentry/rumble_cue.h"
#include "firmware/selected_profile.h"

namespace updater {

template <class Profile>
bool CUpdateFirmwareDlg<Profile>::EnterBootloader() {
    static_assert(Profile::kSwitchApplicationMode, "bootloader entry is the receiver's only");
    PlayRumbleCue(m_rumble, m_clock, &m_stop);

    // A stop means the program is ending: a receiver sent into its bootloader
    // now would stay there with nobody to update it. Once begun, the request
    // is sent whole with its gaps (about 50 ms), as the firmware expects it.
    if (m_hAppDevice && !m_stop.Requested()) {
        for (std::uint32_t length : EntryLengths) {
            // The results are not examined.
            m_hAppDevice->GetIndexedString(EntryStringIndex, std::span(m_OutReport).first(length));
            m_clock.PreciseSleepFor(kEntryRequestGapMs);
        }
    }
    m_hAppDevice.reset();
    return true;
}

template bool CUpdateFirmwareDlg<SelectedProfile>::EnterBootloader();

}  // namespace updater
