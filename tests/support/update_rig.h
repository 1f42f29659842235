// The fixture most core tests use: one dialog object of a profile, talking
// to one emulated device on an emulated bus, in fake time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "app/update_firmware_dlg.h"
#include "device/bootloader_protocol.h"
#include "emulated/emulated_device.h"
#include "emulated/emulated_hid_bus.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_view.h"

namespace updater::testing {

template <class Profile>
EmulatedDeviceConfig DeviceConfigFor(std::uint32_t release, EmulatedFaults faults = {}) {
    EmulatedDeviceConfig config;
    config.identityByte = Profile::kIdentityByte;
    config.blockCount = Profile::kBlockCount;
    config.initialImage = MakeDeviceImage(Profile::Package(), release);
    config.faults = faults;
    return config;
}

template <class Profile>
struct UpdateRig {
    explicit UpdateRig(EmulatedDeviceConfig config, bool idsAtEnumeration = true)
        : bus(idsAtEnumeration) {
        g_DeviceRelease = 0;
        g_CheckSum = 0;
        device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        bus.AddDevice(device);
    }
    explicit UpdateRig(std::uint32_t release = 0x0100, EmulatedFaults faults = {})
        : UpdateRig(DeviceConfigFor<Profile>(release, faults)) {}

    // Output reports the device received or refused, as raw reports.
    std::vector<HidReport> OutputReports() const {
        std::vector<HidReport> reports;
        for (const auto& line : device->Trace().Lines()) {
            std::size_t start;
            if (line.rfind("> ", 0) == 0) start = 2;
            else if (line.rfind(">! ", 0) == 0) start = 3;
            else continue;
            HidReport report{};
            for (std::size_t i = 0; i < report.size(); ++i)
                report[i] = static_cast<std::uint8_t>(std::stoul(line.substr(start + 2 * i, 2), nullptr, 16));
            reports.push_back(report);
        }
        return reports;
    }

    FakeClock clock;
    RecordingView view;
    EmulatedHidBus bus;
    std::shared_ptr<EmulatedDevice> device;
    CUpdateFirmwareDlg<Profile> dlg{{bus, clock, view}};
};

template <class Profile>
constexpr std::uint8_t OtherIdentityByte() {
    return Profile::kIdentityByte == ReceiverProfile::kIdentityByte ? GamepadProfile::kIdentityByte
                                                                    : ReceiverProfile::kIdentityByte;
}

}  // namespace updater::testing
