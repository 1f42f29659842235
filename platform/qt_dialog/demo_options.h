// What the demo programs take on their command line, besides Qt's own:
//   --stall MS     the emulated device pauses MS ms before every output report
//   --stall FIRST-LAST:MS
//                  only before output reports FIRST to LAST (counted from 1,
//                  as the command line's stall:N:MS counts them), so that a
//                  test slows the update around the moment it acts only
//   --trace FILE   the emulated device's wire trace, a line at a time
//   --events       what the window does, a line at a time on standard output
//   --held-by FILE while FILE exists, another program holds the emulated
//                  device's lock; its line names it: "PROGRAM PROCESS"
// so that a test driving the demo from outside sees the update progress at
// a pace it can follow.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace updater::qt {

struct DemoOptions {
    std::uint32_t stallMs = 0;
    std::uint32_t stallFirst = 1;
    std::uint32_t stallLast = 0;  // 0: to the end of the update
    std::string tracePath;
    bool events = false;
    std::string heldByPath;
};

// Nothing on a usage error, which `error` then tells.
std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace updater::qt
