/*
 * Reads the arguments once from left to right into a DemoOptions whose defaults stand for whatever
 * is not given. The first argument that does not fit ends the parse with a message in `error`.
 */
#include "platform/qt_dialog/demo_options.h"

#include "common/parse_number.h"

namespace updater::qt {

namespace {
// Well within a write's time limit: a longer stall only makes writes fail.
constexpr std::uint32_t kMaxStallMs = 500;
}  // namespace

std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string& error) {
    DemoOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // False for the last argument, so a closing "--stall" or "--trace" without its value is
        // reported as an unknown option.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--events") {
            options.events = true;
        } else if (arg == "--stall" && hasValue) {
            // The increment steps onto the value, so args[i] in the message below is the value,
            // not the option.
            if (!ParseUnsigned(args[++i], kMaxStallMs, options.stallMs)) {
                error = "--stall: milliseconds from 0 to " + std::to_string(kMaxStallMs) + ", not " + args[i];
                return std::nullopt;
            }
        } else if (arg == "--trace" && hasValue) {
            options.tracePath = args[++i];
        } else {
            error = "unknown option " + arg + "; the demo takes --stall MS, --trace FILE and --events";
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace updater::qt
