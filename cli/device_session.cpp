#include "cli/device_session.h"

#include <cstdlib>

#include "device/system_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "emulated/emulated_hotplug_source.h"

namespace updater::cli {

namespace {

// Set by the test environment only: the emulated device then presents itself
// as a real one, to check what a build refuses to do to real devices.
constexpr const char* kLooksRealVariable = "UPDATER_TEST_EMULATED_LOOKS_REAL";

}  // namespace

DeviceSession::DeviceSession(const Product& product, const Options& options) : m_stateFile(options.emulateState) {
    if (options.Emulated()) {
        EmulatedDeviceConfig config;
        config.identityByte = options.identityByte.value_or(product.profile.identityByte);
        config.blockCount = product.profile.blockCount;
        HoldPackageImage(config, product.package,
                         options.deviceRelease.value_or((product.package.fileRelease - 1) & 0xFFFF));
        config.faults = options.faults;
        config.startsInApplicationMode = options.emulateApplicationMode;
        // A kept device is as it was left, whatever --emulate-app says.
        if (m_stateFile && m_stateFile->saved) RestoreEmulatedState(config, *m_stateFile->saved, m_stateFile->owner);
        m_device = std::make_shared<EmulatedDevice>(m_clock, std::move(config));
        m_emulatedBus = std::make_unique<EmulatedHidBus>();
        m_emulatedBus->AddDevice(m_device);
        m_bus = m_emulatedBus.get();
        if (const char* looksReal = std::getenv(kLooksRealVariable); looksReal && *looksReal == '1') {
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
        m_applicationMode = product.makeApplicationModeSwitch(m_clock, options.Emulated());
}

void DeviceSession::SaveEmulatedState(const std::string& programName, std::ostream& err) const {
    if (!m_stateFile || !m_device) return;
    std::lock_guard lock(m_stateSaving);
    const std::string problem = updater::SaveEmulatedState(m_stateFile->path, m_stateFile->owner, m_device->State());
    if (!problem.empty())
        err << programName << ": the emulated device could not be kept in '" << m_stateFile->path << "': " << problem
            << "\n";
}

std::unique_ptr<HotplugSource> DeviceSession::MakeHotplugSource() {
    if (m_emulatedBus) return std::make_unique<EmulatedHotplugSource>(*m_emulatedBus, m_clock);
    return MakeSystemHotplugSource(m_clock);
}

}  // namespace updater::cli
