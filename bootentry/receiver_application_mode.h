// The receiver running its normal firmware, as the search policy sees it:
// found by the application-mode table, cued on a game controller and asked
// into its bootloader by the entry request.
#pragma once

#include <memory>

#include "bootentry/rumble_port.h"
#include "common/clock.h"
#include "device/application_mode_switch.h"

namespace updater {

class ReceiverApplicationMode final : public ApplicationModeSwitch {
public:
    // `rumble` plays the cue before the request; null for none (the emulated
    // receiver has no controller to rumble).
    ReceiverApplicationMode(Clock& clock, RumblePort* rumble) : m_clock(clock), m_rumble(rumble) {}
    ReceiverApplicationMode(Clock& clock, std::unique_ptr<RumblePort> rumble)
        : m_clock(clock), m_ownedRumble(std::move(rumble)), m_rumble(m_ownedRumble.get()) {}

    HidDeviceHandle Find(HidBus& bus, ScanReport* report, HidInterfaceInfo& at, const std::string& name) override;
    HidIdSet ApplicationModeIds() const override;
    bool Enter(HidDeviceHandle device, std::span<std::uint8_t> buffer, StopSignal* stop) override;
    bool EntryRequestIsSample() const override;

private:
    Clock& m_clock;
    std::unique_ptr<RumblePort> m_ownedRumble;
    RumblePort* m_rumble;
};

}  // namespace updater
