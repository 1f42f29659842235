// What only the test environment sets: an emulated bus of several devices
// of the product, and where their own wire traces go, to show which of them
// a run changed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "emulated/emulated_device.h"

namespace updater::cli {

// UPDATER_TEST_EMULATED_DEVICES: how many emulated devices the bus holds,
// 1 to 9 (1 when unset or anything else). The i-th, from 0, sits at
// "emulated:i" and holds the release i below the first's.
std::size_t TestEmulatedDeviceCount();

// UPDATER_TEST_EMULATED_TRACES: a folder; each device's own trace goes to
// emulated-<i>.trace there. Nothing when unset.
void WriteTestDeviceTraces(const std::vector<std::shared_ptr<EmulatedDevice>>& devices);

}  // namespace updater::cli
