#include "bootentry/receiver_application_mode.h"

#include "bootentry/app_mode_ids.h"
#include "bootentry/bootloader_entry.h"
#include "device/entry_request.h"

namespace updater {

HidDeviceHandle ReceiverApplicationMode::Find(HidBus& bus, ScanReport* report, HidInterfaceInfo& at,
                                              const std::string& name) {
    return FindApplicationDevice(bus, report, &at, name);
}

HidIdSet ReceiverApplicationMode::ApplicationModeIds() const { return AppModeIds; }

bool ReceiverApplicationMode::Enter(HidDeviceHandle device, std::span<std::uint8_t> buffer, StopSignal* stop) {
    return EnterBootloader(std::move(device), buffer, m_rumble, m_clock, stop);
}

bool ReceiverApplicationMode::EntryRequestIsSample() const { return kEntryRequestIsSample; }

}  // namespace updater
