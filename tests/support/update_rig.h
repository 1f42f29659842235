// The fixture most core tests use: a device link and the update engine of a
// product, talking to one emulated device on an emulated bus, in fake time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/bootloader_link.h"
#include "device/bootloader_protocol.h"
#include "emulated/emulated_device.h"
#include "emulated/emulated_hid_bus.h"
#include "tests/support/fake_clock.h"
#include "tests/support/products.h"
#include "tests/support/recording_sink.h"
#include "update/update_firmware.h"

namespace updater::testing {

template <class Product>
EmulatedDeviceConfig DeviceConfigFor(std::uint32_t release, EmulatedFaults faults = {}) {
    EmulatedDeviceConfig config;
    config.identityByte = Product::kIdentityByte;
    config.blockCount = Product::kBlockCount;
    HoldPackageImage(config, Product::Package(), release);
    config.faults = faults;
    return config;
}

// Output reports the device received or refused, as raw reports.
inline std::vector<HidReport> OutputReportsOf(EmulatedDevice& device) {
    std::vector<HidReport> reports;
    for (const auto& line : device.Trace().Lines()) {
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

template <class Product>
struct UpdateRig {
    explicit UpdateRig(EmulatedDeviceConfig config, bool idsAtEnumeration = true) : bus(idsAtEnumeration) {
        device = std::make_shared<EmulatedDevice>(clock, std::move(config));
        bus.AddDevice(device);
    }
    explicit UpdateRig(std::uint32_t release = 0x0100, EmulatedFaults faults = {})
        : UpdateRig(DeviceConfigFor<Product>(release, faults)) {}

    std::optional<std::uint32_t> Identify(ScanReport* report = nullptr) {
        return FindBootloaderDevice(link, Product::kIdentityByte, nullptr, report);
    }

    // Identifies the device, then runs the update on it.
    UpdateOutcome Update(bool allowDowngrade = false, const StopSignal* stop = nullptr) {
        auto release = Identify();
        EXPECT_TRUE(release.has_value());
        return UpdateFirmware(link, {Product::Package(), Product::kProfile, release.value_or(0), allowDowngrade}, sink,
                              stop);
    }

    std::vector<HidReport> OutputReports() { return OutputReportsOf(*device); }

    FakeClock clock;
    EmulatedHidBus bus;
    std::shared_ptr<EmulatedDevice> device;
    BootloaderLink link{bus};
    RecordingSink sink;
};

}  // namespace updater::testing
