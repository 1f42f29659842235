#include "tests/support/cli_test_seam.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace updater::testing {

namespace {

constexpr const char* kDeviceCountVariable = "UPDATER_TEST_EMULATED_DEVICES";
constexpr const char* kTraceFolderVariable = "UPDATER_TEST_EMULATED_TRACES";
constexpr const char* kLooksRealVariable = "UPDATER_TEST_EMULATED_LOOKS_REAL";

std::size_t DeviceCount() {
    const char* count = std::getenv(kDeviceCountVariable);
    if (!count || count[0] < '1' || count[0] > '9' || count[1] != '\0') return 1;
    return static_cast<std::size_t>(count[0] - '0');
}

}  // namespace

cli::EmulatedBusSeam EmulatedBusSeamFromEnvironment() {
    cli::EmulatedBusSeam seam;
    seam.devices = DeviceCount();
    const char* looksReal = std::getenv(kLooksRealVariable);
    seam.looksReal = looksReal && *looksReal == '1';
    const char* folder = std::getenv(kTraceFolderVariable);
    if (folder && *folder)
        seam.ended = [folder = std::string(folder)](const std::vector<std::shared_ptr<EmulatedDevice>>& devices) {
            for (std::size_t i = 0; i < devices.size(); ++i) {
                std::ofstream out(folder + "/emulated-" + std::to_string(i) + ".trace");
                for (const auto& line : devices[i]->Trace().Lines()) out << line << "\n";
                const auto flash = devices[i]->FlashImage();
                std::ofstream(folder + "/emulated-" + std::to_string(i) + ".flash", std::ios::binary)
                    .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
            }
        };
    return seam;
}

}  // namespace updater::testing
