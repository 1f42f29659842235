// A receiver dialog with a rumble port, talking to an emulated receiver that
// starts in application mode, in fake time.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "device/entry_request.h"
#include "tests/support/fake_rumble_port.h"
#include "tests/support/update_rig.h"

namespace updater::testing {

inline EmulatedDeviceConfig AppModeConfig(std::uint32_t release = 0x0100,
                                          HidIds ids = {0x2F24, 0x0052}) {
    auto config = DeviceConfigFor<ReceiverProfile>(release);
    config.startsInApplicationMode = true;
    config.applicationIds = ids;
    return config;
}

struct AppModeRig {
    explicit AppModeRig(std::array<bool, 4> slots = {}, EmulatedDeviceConfig config = AppModeConfig(),
                        bool idsAtEnumeration = true)
        : bus(idsAtEnumeration), rumble(clock, slots) {
        g_DeviceRelease = 0;
        g_CheckSum = 0;
        device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        bus.AddDevice(device);
    }

    // The string requests the device saw, as trace lines.
    std::vector<std::string> StringRequests() const {
        std::vector<std::string> lines;
        for (const auto& line : device->Trace().Lines())
            if (line.rfind("S ", 0) == 0) lines.push_back(line);
        return lines;
    }

    FakeClock clock;
    RecordingView view;
    EmulatedHidBus bus;
    FakeRumblePort rumble;
    std::shared_ptr<EmulatedDevice> device;
    CUpdateFirmwareDlg<ReceiverProfile> dlg{{bus, clock, view, &rumble}};
};

// "S <index> <length>" for each of the five requests of the entry request.
inline std::vector<std::string> ExpectedEntryLines() {
    std::vector<std::string> lines;
    for (auto length : EntryLengths)
        lines.push_back("S " + std::to_string(EntryStringIndex) + " " + std::to_string(length));
    return lines;
}

}  // namespace updater::testing
