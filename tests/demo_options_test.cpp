// The demo's command line: --stall for every report or for a range of them.
#include <gtest/gtest.h>

#include "platform/qt_dialog/demo_options.h"

namespace updater::qt {
namespace {

TEST(DemoOptions, StallTakesEveryReportOrARange) {
    const struct {
        std::vector<std::string> args;
        bool ok;
        std::uint32_t ms, first, last;
    } cases[] = {
        {{}, true, 0, 1, 0},
        {{"--stall", "5"}, true, 5, 1, 0},
        {{"--stall", "100-249:30"}, true, 30, 100, 249},
        {{"--stall", "7-7:500"}, true, 500, 7, 7},
        {{"--stall", "501"}, false, 0, 0, 0},
        {{"--stall", "0-5:10"}, false, 0, 0, 0},     // reports count from 1
        {{"--stall", "9-8:10"}, false, 0, 0, 0},     // an empty range
        {{"--stall", "1-5:501"}, false, 0, 0, 0},
        {{"--stall", "5:10"}, false, 0, 0, 0},       // a range has both ends
        {{"--stall", "1-x:10"}, false, 0, 0, 0},
        {{"--stall"}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        std::string error;
        const auto options = ParseDemoOptions(c.args, error);
        ASSERT_EQ(options.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_NE(error.find("--stall"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(options->stallMs, c.ms);
        EXPECT_EQ(options->stallFirst, c.first);
        EXPECT_EQ(options->stallLast, c.last);
    }
}

}  // namespace
}  // namespace updater::qt
