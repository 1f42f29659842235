/*
 * Reads two environment variables for tests: one sets the number of emulated devices, the other
 * where their traces are written.
 */
#include "cli/test_emulated_bus.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace updater::cli {

namespace {
constexpr const char* kDeviceCountVariable = "UPDATER_TEST_EMULATED_DEVICES";
constexpr const char* kTraceFolderVariable = "UPDATER_TEST_EMULATED_TRACES";
}  // namespace

std::size_t TestEmulatedDeviceCount() {
    const char* count = std::getenv(kDeviceCountVariable);
    // Accepts exactly one digit from 1 to 9, so "3" gives 3, while "0", "12" and "3x" give 1.
    if (!count || count[0] < '1' || count[0] > '9' || count[1] != '\0') return 1;
    return static_cast<std::size_t>(count[0] - '0');
}

void WriteTestDeviceTraces(const std::vector<std::shared_ptr<EmulatedDevice>>& devices) {
    const char* folder = std::getenv(kTraceFolderVariable);
    if (!folder || !*folder) return;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // The folder must already exist, as ofstream creates files but no folders.
        std::ofstream out(std::string(folder) + "/emulated-" + std::to_string(i) + ".trace");
        for (const auto& line : devices[i]->Trace().Lines()) out << line << "\n";
    }
}

}  // namespace updater::cli
