// The two program-wide values: the last release word read from the device
// and the running total of device-reported block checksums. Both threads
// write them (never at once); atomics keep that well-defined.
#pragma once

#include <atomic>
#include <cstdint>

namespace updater {

inline std::atomic<std::uint32_t> g_DeviceRelease{0};
inline std::atomic<std::uint32_t> g_CheckSum{0};

}  // namespace updater
