/*
 * Exercises WireTrace through its three outputs: the lines kept in memory, the stream given at
 * construction, and the file opened later. The tests feed events to a trace of their own and
 * compare the text or the counts that come out. The first group works in memory alone; the
 * WireTraceFile group reads real files back while the trace still has them open, so what it sees
 * has already left the trace's buffers.
 */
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
    // A null report stands for a read that failed and is traced as "<!" without bytes, as `false`
    // marks a failed write with ">!".
    trace.Read(&report);
    trace.Read(nullptr);
    trace.StringRequest(3, 17);
    trace.Comment("kernel enumeration");

    // A report is 65 bytes, two digits each: "00a5" for bytes 0 and 1, 124 zeros for bytes 2 to
    // 63, "0f" for byte 64, so 4 + 124 + 2 = 130.
    const std::string hex = "00a5" + std::string(124, '0') + "0f";
    ASSERT_EQ(hex.size(), 130u);
    const std::vector<std::string> expected = {"> " + hex, ">! " + hex, "< " + hex, "<!", "S 3 17",
                                               "# kernel enumeration"};
    EXPECT_EQ(trace.Lines(), expected);
    // The sink ends each line with a newline; Lines() returns them without one.
    std::string joined;
    for (const auto& line : expected) joined += line + "\n";
    EXPECT_EQ(sink.str(), joined);
}

// A trace that lives for days keeps only its latest lines, in order, however
// its ring is resized on the way; the counts cover every line.
TEST(WireTrace, KeepsTheLatestLinesInOrderAndCountsThemAll) {
    // Lines are numbered from 0. "shrunk, then wrapped" traces 0 to 12, keeps 10 to 12 when cut to
    // 3, then adds 13 to 16 and ends with 14 to 16. "grown while wrapped" holds 6 to 9 when it
    // grows to 6, so one more line gives only five: dropped lines do not come back.
    const struct {
        const char* name;
        std::size_t kept;     // at construction
        int before;           // lines traced before the resize
        std::size_t resized;  // 0: no resize
        int after;            // lines traced after it
        int firstKept;        // the number of the oldest line still kept
        int lastKept;
    } cases[] = {
        {"not yet full", 8, 5, 0, 0, 0, 4},
        {"exactly full", 8, 8, 0, 0, 0, 7},
        {"wrapped several times", 8, 29, 0, 0, 21, 28},
        {"shrunk while wrapped", 8, 13, 3, 0, 10, 12},
        {"shrunk, then wrapped", 8, 13, 3, 4, 14, 16},
        {"grown while wrapped", 4, 10, 6, 1, 6, 10},
        {"grown while not full", 8, 3, 10, 9, 2, 11},
        {"keeps none", 0, 5, 0, 0, -1, -1},
    };
    for (const auto& c : cases) {
        WireTrace trace(nullptr, c.kept);
        int next = 0;
        for (int i = 0; i < c.before; ++i) trace.Comment(std::to_string(next++));
        if (c.resized != 0) trace.KeepLast(c.resized);
        for (int i = 0; i < c.after; ++i) trace.Comment(std::to_string(next++));
        std::vector<std::string> expected;
        // A firstKept of -1 fails the loop's first check, so "keeps none" expects an empty list.
        for (int i = c.firstKept; i >= 0 && i <= c.lastKept; ++i) expected.push_back("# " + std::to_string(i));
        EXPECT_EQ(trace.Lines(), expected) << c.name;
        EXPECT_EQ(trace.Counts().comments, static_cast<std::uint64_t>(next)) << c.name;
    }
    // The table uses 0 for "no resize", so shrinking a filled ring to nothing is checked here,
    // along with a line traced afterwards.
    WireTrace emptied(nullptr, 8);
    for (int i = 0; i < 5; ++i) emptied.Comment("x");
    emptied.KeepLast(0);
    emptied.Comment("y");
    EXPECT_EQ(emptied.Lines(), std::vector<std::string>{});
}

TEST(WireTrace, CountsEachKindOfLine) {
    // With room for one line, the counts below cannot come from the lines still held.
    WireTrace trace(nullptr, 1);
    HidReport report{};
    trace.Write(report, true);
    trace.Write(report, true);
    trace.Write(report, false);
    trace.Read(&report);
    trace.Read(nullptr);
    trace.Read(nullptr);
    trace.StringRequest(1, 2);
    trace.Comment("c");
    WireTraceCounts expected;
    expected.writes = 2;
    expected.failedWrites = 1;
    expected.reads = 1;
    expected.failedReads = 2;
    expected.stringRequests = 1;
    expected.comments = 1;
    EXPECT_EQ(trace.Counts(), expected);
    // The total includes failures: 2 + 1 writes, 1 + 2 reads, 1 string request and 1 comment make
    // 8.
    EXPECT_EQ(trace.Counts().Lines(), 8u);
}

}  // namespace
}  // namespace updater

namespace updater {
namespace {

// Binary mode keeps the bytes as they are on disk; a file that cannot be opened reads as "".
std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each line reaches the file when it is traced, whole: a run cut short
// leaves every line before the cut.
TEST(WireTraceFile, HoldsEveryLineAsSoonAsItIsTraced) {
    // The process id keeps test runs going on at the same time out of each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("wire_trace_" + std::to_string(getpid()));
    std::string reason;
    {
        // The inner scope closes this stream, so the old text is on disk before the trace opens
        // the path; the empty read after OpenFile then shows that it was truncated.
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

// What the ring drops, the file and the sink still have, byte for byte.
TEST(WireTraceFile, GetsEveryLineThatMemoryNoLongerKeeps) {
    const auto path = std::filesystem::temp_directory_path() / ("wire_trace_all_" + std::to_string(getpid()));
    std::ostringstream sink;
    WireTrace trace(&sink, 2);
    std::string reason;
    ASSERT_TRUE(trace.OpenFile(path.string(), reason)) << reason;
    HidReport report{};
    report[0] = 0x7F;
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        // Writes fail at multiples of 7 and reads at multiples of 5, so rounds 0 and 35 fail both
        // ways.
        trace.Write(report, i % 7 != 0);
        trace.Read(i % 5 == 0 ? nullptr : &report);
        expected += (i % 7 != 0 ? "> " : ">! ") + HexReport(report) + "\n";
        expected += (i % 5 == 0 ? std::string("<!") : "< " + HexReport(report)) + "\n";
    }
    trace.StringRequest(3, 9);
    expected += "S 3 9\n";
    EXPECT_EQ(FileText(path), expected);
    EXPECT_EQ(sink.str(), expected);
    // Round 49 ends with a successful read, as 49 % 5 is 4; that line and the string request fill
    // the two places.
    EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"< " + HexReport(report), "S 3 9"}));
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
    // Linux's /dev/full opens normally but fails writes with ENOSPC, so the error appears only
    // once a line is traced.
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
