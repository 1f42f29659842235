#include "bootentry/bootloader_entry.h"

#include "bootentry/app_mode_ids.h"
#include "device/entry_request.h"
#include "bootentry/rumble_cue.h"

namespace updater {

HidDeviceHandle FindApplicationDevice(HidBus& bus, ScanReport* report, HidInterfaceInfo* at, const std::string& name) {
    HidDeviceHandle device;
    DeviceMatch match;
    // The table decides alone; where the enumeration tells the ids, a device
    // not in the table is never opened.
    match.ids = AppModeIds;
    match.accepted = at;
    match.name = name;
    ScanForDevice(bus, device, match, report);
    return device;
}

bool EnterBootloader(HidDeviceHandle appDevice, std::span<std::uint8_t> buffer, RumblePort* rumble, Clock& clock,
                     StopSignal* stop) {
    PlayRumbleCue(rumble, clock, stop);
    if (!appDevice || (stop && stop->Requested())) return false;
    for (std::uint32_t length : EntryLengths) {
        // The results are not examined.
        appDevice->GetIndexedString(EntryStringIndex, buffer.first(length));
        clock.PreciseSleepFor(kEntryRequestGapMs);
    }
    return true;
}

}  // namespace updater
