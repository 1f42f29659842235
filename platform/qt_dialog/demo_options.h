// What the demo programs take on their command line, besides Qt's own:
//   --stall MS     the emulated device pauses MS ms before every report
//   --trace FILE   the emulated device's wire trace, a line at a time
//   --events       what the window does, a line at a time on standard output
// so that a test driving the demo from outside sees the update progress at
// a pace it can follow.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace updater::qt {

struct DemoOptions {
    std::uint32_t stallMs = 0;
    std::string tracePath;
    bool events = false;
};

// Nothing on a usage error, which `error` then tells.
std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace updater::qt
