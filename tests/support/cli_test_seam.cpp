/*
 * Reads the environment once and turns it into a seam value: the device count, two flags and the
 * list of held devices are filled in at once. The trace folder instead becomes a callback, which
 * writes two files per device when it is later called with the devices. No state is kept between
 * calls.
 */
#include "tests/support/cli_test_seam.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "emulated/emulated_device_count.h"

namespace updater::testing {

namespace {

constexpr const char* kTraceFolderVariable = "UPDATER_TEST_EMULATED_TRACES";
constexpr const char* kLooksRealVariable = "UPDATER_TEST_EMULATED_LOOKS_REAL";
constexpr const char* kHeldVariable = "UPDATER_TEST_EMULATED_HELD";
constexpr const char* kRepluggedVariable = "UPDATER_TEST_EMULATED_REPLUGGED";

// Those of UPDATER_TEST_EMULATED_HELD; a part that is not understood leaves
// its device out.
std::vector<cli::EmulatedBusSeam::HeldElsewhere> HeldElsewhere() {
    std::vector<cli::EmulatedBusSeam::HeldElsewhere> held;
    const char* value = std::getenv(kHeldVariable);
    // An unset variable gives a null pointer, which a string can't be built from; the empty text
    // yields no entries.
    std::istringstream entries(value ? value : "");
    for (std::string entry; std::getline(entries, entry, ';');) {
        std::istringstream parts(entry);
        cli::EmulatedBusSeam::HeldElsewhere one;
        std::string program, process;
        if (!(parts >> one.device >> program >> process)) continue;
        if (program != "-") one.holder.program = program;
        if (process != "-") one.holder.process = std::stoll(process);
        // The fourth field is optional: "1 - - 2000" sets freeAfterMs to 2000 and neither holder
        // field, while "0 receiver_updater 4711" leaves freeAfterMs as it was.
        if (std::uint64_t freeAfter = 0; parts >> freeAfter) one.freeAfterMs = freeAfter;
        held.push_back(std::move(one));
    }
    return held;
}

}  // namespace

cli::EmulatedBusSeam EmulatedBusSeamFromEnvironment() {
    cli::EmulatedBusSeam seam;
    seam.devices = EmulatedDeviceCount();
    const char* looksReal = std::getenv(kLooksRealVariable);
    seam.looksReal = looksReal && *looksReal == '1';
    const char* replugged = std::getenv(kRepluggedVariable);
    seam.replugged = replugged && *replugged == '1';
    seam.heldElsewhere = HeldElsewhere();
    const char* folder = std::getenv(kTraceFolderVariable);
    // Unset and empty both leave the callback unset. The folder is copied into the lambda because
    // getenv's pointer may not outlast later environment changes.
    if (folder && *folder)
        seam.ended = [folder = std::string(folder)](const std::vector<std::shared_ptr<EmulatedDevice>>& devices) {
            for (std::size_t i = 0; i < devices.size(); ++i) {
                std::ofstream out(folder + "/emulated-" + std::to_string(i) + ".trace");
                for (const auto& line : devices[i]->Trace().Lines()) out << line << "\n";
                const auto flash = devices[i]->FlashImage();
                // Binary mode keeps the image byte for byte; the temporary stream closes at the
                // end of the statement.
                std::ofstream(folder + "/emulated-" + std::to_string(i) + ".flash", std::ios::binary)
                    .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
            }
        };
    return seam;
}

}  // namespace updater::testing
