// The emulated bus's hotplug source: its arrivals and removals are the raw
// events, coalesced as the real adapters' are, so a monitor woken by the
// emulated device goes the same way as one woken by the system.
#pragma once

#include "common/clock.h"
#include "device/hotplug_notifier.h"
#include "device/hotplug_source.h"
#include "emulated/emulated_hid_bus.h"

namespace updater {

class EmulatedHotplugSource final : public HotplugSource {
public:
    // Both must outlive the source.
    EmulatedHotplugSource(EmulatedHidBus& bus, Clock& clock) : m_bus(bus), m_notifier(clock) {}
    ~EmulatedHotplugSource() override { Stop(); }
    EmulatedHotplugSource(const EmulatedHotplugSource&) = delete;
    EmulatedHotplugSource& operator=(const EmulatedHotplugSource&) = delete;

    bool Start(std::function<void()> changed) override {
        m_notifier.Start(std::move(changed));
        m_bus.SetHotplugListener([this] { m_notifier.Raise(); });
        return true;
    }

    void Stop() override {
        m_bus.SetHotplugListener(nullptr);
        m_notifier.Stop();
    }

private:
    EmulatedHidBus& m_bus;
    HotplugNotifier m_notifier;
};

}  // namespace updater
