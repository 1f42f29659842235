// The dialog's texts for several devices present: how many, each device's
// line in the list, and the result box that names each device's result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_firmware.h"

namespace updater {

// "3 gamepads": the Device field while several are present.
std::string DeviceCountText(std::size_t count, std::string_view product);
// "All 3 gamepads": the list's first line, chosen by default.
std::string AllDevicesText(std::size_t count, std::string_view product);
// "usb:0-1, release V1.33": one device's line in the list.
std::string DeviceLineText(std::string_view name, std::uint32_t release);
// The Device Version field: the one release all of them have ("V1.33"), or
// the lowest and the highest ("V1.32 to V1.33").
std::string ReleasesText(const std::vector<std::uint32_t>& releases);

// How one device of an update of several ended.
struct DeviceUpdateResult {
    std::string name;
    // Nothing: it was gone (or no longer ours) before its update began.
    std::optional<UpdateOutcome> outcome;
};

// The result box: a count line, then one line per device, in the order
// they were updated.
std::string SeveralResultText(const std::vector<DeviceUpdateResult>& results, std::string_view product);
// Whether every device of the update verified.
bool AllVerified(const std::vector<DeviceUpdateResult>& results);

}  // namespace updater
