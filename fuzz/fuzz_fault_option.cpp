// --fault KIND:N, as the command line and the USB front take it: what it
// accepts reads back from the texts the notes print, and what it refuses
// comes with a one-line reason.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>

#include "cli/fault_option.h"
#include "firmware/device_profile.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace updater;
    using fuzz::Require;
    FuzzedDataProvider input(data, size);
    const DeviceProfile& profile = input.ConsumeBool() ? kGamepadProfile : kReceiverProfile;
    const cli::FaultLimits limits{static_cast<std::uint32_t>(profile.blockCount), profile.switchesApplicationMode};

    EmulatedFaults faults;
    std::optional<std::uint8_t> identity;
    for (int given = 0; given < 4 && input.remaining_bytes() > 0; ++given) {
        const std::string text = input.ConsumeRandomLengthString(64);
        std::string error;
        if (cli::ApplyFault(text, limits, faults, identity, error)) {
            Require(error.empty(), "an accepted fault with a reason");
        } else {
            Require(!error.empty(), "a refused fault without a reason");
            // The reason quotes the text as given, so only a text of one line
            // has a reason of one line.
            if (text.find('\n') == std::string::npos)
                Require(error.find('\n') == std::string::npos, "a reason of more than one line");
        }
    }

    EmulatedFaults again;
    std::optional<std::uint8_t> identityAgain = identity;
    for (const std::string& text : cli::FaultTexts(faults)) {
        std::string error;
        Require(cli::ApplyFault(text, limits, again, identityAgain, error), "a fault's own text is refused");
    }
    Require(again == faults, "the faults do not read back from their texts");
    return 0;
}
