/*
 * Turns the demo's command line into a DemoOptions, or into an error text and no options at all.
 * One pass goes over the arguments, and an option with a value consumes the argument after it,
 * whatever that looks like. ParseStall writes into the options as it reads, so a refused value may
 * leave them half filled; the caller then drops them.
 */
#include "platform/qt_dialog/demo_options.h"

#include "common/parse_number.h"

namespace updater::qt {

namespace {
// Well within a write's time limit: a longer stall only makes writes fail.
constexpr std::uint32_t kMaxStallMs = 500;
// More output reports than any update sends.
constexpr std::uint32_t kMaxStalledReport = 100000;

// "MS" or "FIRST-LAST:MS".
bool ParseStall(const std::string& text, DemoOptions& options) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) return ParseUnsigned(text, kMaxStallMs, options.stallMs);
    const std::string range = text.substr(0, colon);
    const auto dash = range.find('-');
    // "2-5:100" gives first 2, last 5 and 100 ms. "0-3:100" fails as reports count from 1, and
    // "5-2:100" as its range runs backwards.
    return dash != std::string::npos && ParseUnsigned(range.substr(0, dash), kMaxStalledReport, options.stallFirst) &&
           ParseUnsigned(range.substr(dash + 1), kMaxStalledReport, options.stallLast) && options.stallFirst >= 1 &&
           options.stallFirst <= options.stallLast && ParseUnsigned(text.substr(colon + 1), kMaxStallMs, options.stallMs);
}
}  // namespace

std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string& error) {
    DemoOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--events") {
            options.events = true;
        } else if (arg == "--stall" && hasValue) {
            if (!ParseStall(args[++i], options)) {
                // `i` has already moved on, so args[i] is the refused value and not the option's
                // name.
                error = "--stall: MS or FIRST-LAST:MS, reports from 1 and milliseconds from 0 to " +
                        std::to_string(kMaxStallMs) + ", not " + args[i];
                return std::nullopt;
            }
        } else if (arg == "--trace" && hasValue) {
            options.tracePath = args[++i];
        } else if (arg == "--held-by" && hasValue) {
            options.heldByPath = args[++i];
        } else {
            // An option that needs a value but comes last ends up here too, since hasValue is
            // false for it.
            error = "unknown option " + arg + "; the demo takes --stall MS, --stall FIRST-LAST:MS, --trace FILE, --held-by FILE and --events";
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace updater::qt
