#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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

namespace updater {
namespace {

std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each line reaches the file when it is traced, whole: a run cut short
// leaves every line before the cut.
TEST(WireTraceFile, HoldsEveryLineAsSoonAsItIsTraced) {
    const auto path = std::filesystem::temp_directory_path() / ("wire_trace_" + std::to_string(getpid()));
    std::string reason;
    {
        std::ofstream stale(path);
        stale << "from an earlier run\n";
    }
    WireTrace trace;
    ASSERT_TRUE(trace.OpenFile(path.string(), reason)) << reason;
    EXPECT_EQ(FileText(path), "");
    trace.Comment("first");
    EXPECT_EQ(FileText(path), "# first\n");
    trace.Read(nullptr);
    EXPECT_EQ(FileText(path), "# first\n<!\n");
    EXPECT_EQ(trace.FileError(), "");
    std::filesystem::remove(path);
}

TEST(WireTraceFile, AFileThatCannotBeOpenedSaysWhy) {
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"", ENOENT},
        {std::filesystem::temp_directory_path().string(), EISDIR},
        {"/nonexistent-folder/trace.txt", ENOENT},
    };
    for (const auto& c : cases) {
        WireTrace trace;
        std::string reason;
        EXPECT_FALSE(trace.OpenFile(c.path, reason)) << c.path;
        EXPECT_EQ(reason, std::strerror(c.error)) << c.path;
    }
}

// A full disk: the run goes on, the lines stay in memory, and the first
// error is kept for the end of the run.
TEST(WireTraceFile, AWriteErrorIsKeptAndTheTraceGoesOn) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    WireTrace trace;
    std::string reason;
    ASSERT_TRUE(trace.OpenFile("/dev/full", reason)) << reason;
    trace.Comment("one");
    trace.Comment("two");
    EXPECT_EQ(trace.FileError(), std::strerror(ENOSPC));
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"# one", "# two"}));
}

}  // namespace
}  // namespace updater
