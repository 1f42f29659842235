#include "cli/device_session.h"

#include <string>

#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "emulated/emulated_hotplug_source.h"

namespace updater::cli {

namespace {

// As if every device present had been pulled out and put back the other way
// round: each in its own port, the nodes handed out in the other order.
void ReplugInTheOtherOrder(const std::vector<std::shared_ptr<EmulatedDevice>>& devices) {
    std::vector<std::shared_ptr<EmulatedDevice>> present;
    for (const auto& device : devices)
        if (device->Present()) present.push_back(device);
    for (const auto& device : present) device->Unplug();
    for (auto device = present.rbegin(); device != present.rend(); ++device) (*device)->Plug();
}

}  // namespace

DeviceSession::DeviceSession(const Product& product, const Options& options)
    : m_stateFile(options.emulateState), m_ended(product.emulatedSeam.ended) {
    if (options.Emulated()) {
        m_emulatedClock = std::make_unique<EmulatedRunClock>(m_hostClock);
        EmulatedDeviceConfig config;
        config.identityByte = options.identityByte.value_or(product.profile.identityByte);
        config.blockCount = product.profile.blockCount;
        const std::uint32_t release = options.deviceRelease.value_or((product.package.fileRelease - 1) & 0xFFFF);
        config.faults = options.faults;
        config.startsInApplicationMode = options.emulateApplicationMode;
        m_emulatedBus = std::make_unique<EmulatedHidBus>();
        for (std::size_t i = 0; i < product.emulatedSeam.devices; ++i) {
            EmulatedDeviceConfig own = config;
            HoldPackageImage(own, product.package, (release - i) & 0xFFFF);
            // A kept device (the first) is as it was left, whatever --emulate-app says.
            if (i == 0 && m_stateFile && m_stateFile->saved)
                RestoreEmulatedState(own, *m_stateFile->saved, m_stateFile->owner);
            m_devices.push_back(std::make_shared<EmulatedDevice>(*m_emulatedClock, std::move(own)));
            m_emulatedBus->AddDevice(m_devices.back());
        }
        if (product.emulatedSeam.replugged) ReplugInTheOtherOrder(m_devices);
        for (const auto& held : product.emulatedSeam.heldElsewhere) {
            if (held.device >= m_devices.size()) continue;
            std::function<bool()> stillHeld;
            if (held.freeAfterMs)
                stillHeld = [clock = m_emulatedClock.get(), at = m_emulatedClock->NowMs() + *held.freeAfterMs] {
                    return clock->NowMs() < at;
                };
            m_emulatedBus->Locks()->HoldElsewhere(m_devices[held.device].get(), held.holder, std::move(stillHeld));
        }
        m_bus = m_emulatedBus.get();
        if (m_stateFile && !m_devices.empty())
            m_devices.front()->SetStateObserver([this](const EmulatedState& state) { KeepState(state); });
        if (product.emulatedSeam.looksReal) {
            m_looksRealBus = std::make_unique<LooksRealHidBus>(*m_bus);
            m_bus = m_looksRealBus.get();
        }
    } else {
        m_systemBus = MakeSystemHidBus();
        m_bus = m_systemBus.get();
    }
    if (options.trace) {
        m_tracingBus = std::make_unique<TracingHidBus>(*m_bus, *options.trace);
        m_bus = m_tracingBus.get();
    }
    m_link = std::make_unique<BootloaderLink>(*m_bus);
    if (product.makeApplicationModeSwitch)
        m_applicationMode = product.makeApplicationModeSwitch(SessionClock(), options.Emulated());
}

void DeviceSession::KeepState(const EmulatedState& state) const {
    std::lock_guard lock(m_stateSaving);
    m_stateProblem = updater::SaveEmulatedState(m_stateFile->path, m_stateFile->owner, state);
}

void DeviceSession::SaveEmulatedState(const std::string& programName, std::ostream& err) const {
    if (!m_stateFile || m_devices.empty()) return;
    // Through the device, as its own changes are: one order of locks for both.
    m_devices.front()->TellState();
    std::string problem;
    {
        std::lock_guard lock(m_stateSaving);
        problem = m_stateProblem;
    }
    if (!problem.empty())
        err << programName << ": the emulated device could not be kept in '" << m_stateFile->path << "': " << problem
            << "\n";
}

DeviceSession::~DeviceSession() {
    if (m_stateFile && !m_devices.empty()) m_devices.front()->SetStateObserver(nullptr);
    if (m_ended && !m_devices.empty()) m_ended(m_devices);
}

const EmulatedDevice* DeviceSession::EmulatedDeviceUsed() const {
    // By its place: its node may have moved, or be gone once it finished.
    if (m_emulatedBus && !m_link->Location().empty())
        if (auto used = m_emulatedBus->DeviceNamed(m_link->Location())) return used.get();
    return m_devices.empty() ? nullptr : m_devices.front().get();
}

std::unique_ptr<HotplugSource> DeviceSession::MakeHotplugSource() {
    if (m_emulatedBus) return std::make_unique<EmulatedHotplugSource>(*m_emulatedBus, *m_emulatedClock);
    return MakeSystemHotplugSource(m_hostClock);
}

}  // namespace updater::cli
