#include <gtest/gtest.h>

#include <sstream>

#include "device/wire_trace.h"

namespace updater {
namespace {

TEST(WireTrace, WritesOneEventALineInTheDocumentedFormat) {
    std::ostringstream sink;
    WireTrace trace(&sink);
    HidReport report{};
    report[1] = 0xA5;
    report[64] = 0x0F;
    trace.Write(report, true);
    trace.Write(report, false);
    trace.Read(&report);
    trace.Read(nullptr);
    trace.StringRequest(3, 17);
    trace.Comment("kernel enumeration");

    const std::string hex = "00a5" + std::string(124, '0') + "0f";
    ASSERT_EQ(hex.size(), 130u);
    const std::vector<std::string> expected = {"> " + hex, ">! " + hex, "< " + hex, "<!", "S 3 17",
                                               "# kernel enumeration"};
    EXPECT_EQ(trace.Lines(), expected);
    std::string joined;
    for (const auto& line : expected) joined += line + "\n";
    EXPECT_EQ(sink.str(), joined);
}

}  // namespace
}  // namespace updater
