/*
 * Turns the argument list into a FrontOptions, or into an error text and no options. One pass
 * reads the arguments as name and value pairs; a repeated option replaces its earlier value, while
 * faults add up in the order given. The fault texts are applied after the pass, so --fault may
 * stand before the --product that sets its limits. The required socket path is checked last.
 */
#include "tests/e2e_usb/usb_front/front_options.h"

#include <exception>

#include "cli/fault_option.h"
#include "common/parse_number.h"
#include "firmware/device_profile.h"

namespace updater::e2e {

namespace {

// Both halves are hexadecimal without a prefix, since "0x" is put in front before parsing:
// "1234:00ff" gives vendor 0x1234 and product 0x00FF. `ids` is written only after both halves have
// parsed.
bool ParseIds(const std::string& text, HidIds& ids) {
    const auto colon = text.find(':');
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    if (colon == std::string::npos || !ParseUnsigned("0x" + text.substr(0, colon), 0xFFFF, vendor) ||
        !ParseUnsigned("0x" + text.substr(colon + 1), 0xFFFF, product))
        return false;
    ids = {static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
    return true;
}

}  // namespace

std::optional<FrontOptions> ParseFrontOptions(const std::vector<std::string>& args, std::string& error) {
    FrontOptions options;
    // Applied once the product, which bounds them, is known.
    std::vector<std::string> faultTexts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Checked before the name is looked at, so an unknown name at the end of the list is also
        // reported as needing a value.
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        std::uint32_t number = 0;
        HidIds ids;
        if (name == "--socket") {
            options.socketPath = value;
        } else if (name == "--trace") {
            options.traceFile = value;
        } else if (name == "--product" && (value == "receiver" || value == "gamepad")) {
            options.product = value == "receiver" ? Product::kReceiver : Product::kGamepad;
        } else if (name == "--start" && (value == "bootloader" || value == "application")) {
            options.start = value == "bootloader" ? StartMode::kBootloader : StartMode::kApplication;
        } else if (name == "--device-release" && ParseUnsigned(value, 0xFFFF, number)) {
            options.deviceRelease = number;
        } else if (name == "--fault") {
            faultTexts.push_back(value);
        } else if (name == "--foreign" && ParseIds(value, ids)) {
            options.foreignIds = ids;
        } else if (name == "--replug" && ParseUnsigned(value, 60000, number)) {
            options.replugAfterFinishMs = number;
        } else {
            // A known name whose value fails its test falls through to here as well, so an unknown
            // option and a bad value give the same message.
            error = "bad option: " + name + " " + value;
            return std::nullopt;
        }
    }
    const bool receiver = options.product == Product::kReceiver;
    const cli::FaultLimits limits{
        static_cast<std::uint32_t>(receiver ? kReceiverProfile.blockCount : kGamepadProfile.blockCount), receiver};
    for (const auto& faultText : faultTexts)
        if (!cli::ApplyFault(faultText, limits, options.faults, options.identityByte, error)) return std::nullopt;
    if (options.socketPath.empty()) {
        error = "--socket is required";
        return std::nullopt;
    }
    return options;
}

}  // namespace updater::e2e
