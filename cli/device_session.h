// The devices one run works on, and the time they run on: the system's HID
// bus or the built-in emulated devices, wrapped for --trace (and, in a test
// build, to look real), the link every exchange goes through, and the
// product's switch out of application mode for that bus.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/product.h"
#include "common/system_clock.h"
#include "device/bootloader_link.h"
#include "device/hid_bus.h"
#include "device/hotplug_source.h"
#include "device/tracing_hid_bus.h"
#include "emulated/emulated_device.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/emulated_run_clock.h"
#include "emulated/looks_real_hid_bus.h"

namespace updater::cli {

class DeviceSession {
public:
    DeviceSession(const Product& product, const Options& options);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // The time the devices run on: the host's, or an emulated run's.
    Clock& SessionClock() { return m_emulatedClock ? static_cast<Clock&>(*m_emulatedClock) : m_hostClock; }
    // What the wait for the bootloader sleeps on: the session's clock, which
    // on emulated devices skips ahead, as nothing but they can end the wait.
    Clock& WaitClock() { return m_emulatedClock ? m_emulatedClock->Skipping() : m_hostClock; }
    HidBus& Bus() { return *m_bus; }
    BootloaderLink& Link() { return *m_link; }
    bool Emulated() const { return m_emulatedBus != nullptr; }
    // Null for a product without application mode.
    ApplicationModeSwitch* ApplicationMode() const { return m_applicationMode.get(); }
    // Tells of HID devices that come or go: the emulated bus's, or the system's.
    std::unique_ptr<HotplugSource> MakeHotplugSource();
    // The emulated device of the run, for what is reported after it: the
    // one the link worked with, else the first.
    const EmulatedDevice* EmulatedDeviceUsed() const;
    // With --emulate-state, keeps the emulated device in its file as it is
    // now; says on `err` when it could not. The end of the run and an
    // interruption's quit may both call it. The device is also kept each
    // time its flash or mode changes, so a run killed at any report leaves
    // the state a real device would be in.
    void SaveEmulatedState(const std::string& programName, std::ostream& err) const;

private:
    SystemClock m_hostClock;
    std::unique_ptr<EmulatedRunClock> m_emulatedClock;  // on emulated devices only
    // Saves the kept device's state; called by the device, under its lock.
    void KeepState(const EmulatedState& state) const;

    const std::optional<EmulatedStateFile> m_stateFile;
    mutable std::mutex m_stateSaving;
    mutable std::string m_stateProblem;  // why the last save failed, or empty
    std::function<void(const std::vector<std::shared_ptr<EmulatedDevice>>&)> m_ended;
    std::vector<std::shared_ptr<EmulatedDevice>> m_devices;  // at emulated:0, emulated:1, ...
    std::unique_ptr<EmulatedHidBus> m_emulatedBus;
    std::unique_ptr<HidBus> m_systemBus;
    std::unique_ptr<LooksRealHidBus> m_looksRealBus;
    std::unique_ptr<HidBus> m_wrappingBus;
    std::unique_ptr<TracingHidBus> m_tracingBus;
    HidBus* m_bus = nullptr;
    std::unique_ptr<BootloaderLink> m_link;
    std::unique_ptr<ApplicationModeSwitch> m_applicationMode;
};

}  // namespace updater::cli
