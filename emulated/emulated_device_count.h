// How many emulated devices the test programs and the demos put on their
// bus: UPDATER_TEST_EMULATED_DEVICES, one digit from 1 to 9; one when it is
// not set or not understood.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace updater {

inline constexpr const char* kEmulatedDeviceCountVariable = "UPDATER_TEST_EMULATED_DEVICES";

inline std::size_t EmulatedDeviceCount() {
    const char* count = std::getenv(kEmulatedDeviceCountVariable);
    if (!count || count[0] < '1' || count[0] > '9' || count[1] != '\0') return 1;
    return static_cast<std::size_t>(count[0] - '0');
}

}  // namespace updater
