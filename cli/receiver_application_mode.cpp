/*
 * Builds the receiver's ApplicationMode by filling in its callbacks and constants; nothing touches
 * a device until a callback runs.
 */
#include "cli/receiver_application_mode.h"

#include "bootentry/app_mode_ids.h"
#include "bootentry/bootloader_entry.h"
#include "bootentry/rumble_port.h"
#include "bootentry/system_rumble_port.h"
#include "device/entry_request.h"

namespace updater::cli {

ApplicationMode ReceiverApplicationMode(Clock& clock) {
    ApplicationMode mode;
    mode.find = [](HidBus& bus, ScanReport* report) { return FindApplicationDevice(bus, report); };
    // The clock is captured by reference and must outlive the returned mode. The rumble port is
    // owned here, so it lives until EnterBootloader returns.
    mode.enter = [&clock](HidDeviceHandle device, std::span<std::uint8_t> buffer, bool emulated, StopSignal* stop) {
        // The emulated receiver has no controller to rumble.
        std::unique_ptr<RumblePort> rumble = emulated ? nullptr : MakeSystemRumblePort();
        EnterBootloader(std::move(device), buffer, rumble.get(), clock, stop);
    };
    mode.applicationModeIds = AppModeIds;
    mode.entryRequestIsSample = kEntryRequestIsSample;
    return mode;
}

}  // namespace updater::cli
