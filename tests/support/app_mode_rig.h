// The receiver's bootloader entry with a rumble port, against an emulated
// receiver that starts in application mode, in fake time.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bootentry/bootloader_entry.h"
#include "device/entry_request.h"
#include "tests/support/fake_rumble_port.h"
#include "tests/support/update_rig.h"

namespace updater::testing {

inline EmulatedDeviceConfig AppModeConfig(std::uint32_t release = 0x0100, HidIds ids = {0x2F24, 0x0052}) {
    auto config = DeviceConfigFor<ReceiverProduct>(release);
    config.startsInApplicationMode = true;
    config.applicationIds = ids;
    return config;
}

struct AppModeRig {
    explicit AppModeRig(std::array<bool, 4> slots = {}, EmulatedDeviceConfig config = AppModeConfig(),
                        bool idsAtEnumeration = true)
        : bus(idsAtEnumeration), rumble(clock, slots) {
        device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        bus.AddDevice(device);
    }

    bool FindApp(ScanReport* report = nullptr) {
        appDevice = FindApplicationDevice(bus, report);
        return appDevice != nullptr;
    }
    // The entry request goes through the link's output report, as in the programs.
    void Enter() { EnterBootloader(std::move(appDevice), link.OutReport(), &rumble, clock, &stop); }
    std::optional<std::uint32_t> FindBoot() { return FindBootloaderDevice(link, ReceiverProduct::kIdentityByte); }
    UpdateOutcome Update(std::uint32_t identifiedRelease) {
        return UpdateFirmware(link, {ReceiverProduct::Package(), kReceiverProfile, identifiedRelease, false}, sink);
    }

    // The string requests the device saw, as trace lines.
    std::vector<std::string> StringRequests() const {
        std::vector<std::string> lines;
        for (const auto& line : device->Trace().Lines())
            if (line.rfind("S ", 0) == 0) lines.push_back(line);
        return lines;
    }

    FakeClock clock;
    EmulatedHidBus bus;
    FakeRumblePort rumble;
    std::shared_ptr<EmulatedDevice> device;
    BootloaderLink link{bus};
    HidDeviceHandle appDevice;
    StopSignal stop;
    RecordingSink sink;
};

// "S <index> <length>" for each of the five requests of the entry request.
inline std::vector<std::string> ExpectedEntryLines() {
    std::vector<std::string> lines;
    for (auto length : EntryLengths)
        lines.push_back("S " + std::to_string(EntryStringIndex) + " " + std::to_string(length));
    return lines;
}

}  // namespace updater::testing
