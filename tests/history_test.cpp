// The update history: records as JSON Lines, the file's bound and locking,
// what a reader skips, and where each system keeps the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "history/failure_detail.h"
#include "history/history_file.h"
#include "history/history_file_io.h"
#include "history/history_location.h"
#include "history/history_tail.h"
#include "history/record_json.h"
#include "history/utc_time.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// Builds update records, turns them into lines and back, and drives a history file in a temporary
// folder through appends and reads. SampleRecord gives a complete, verified record which the tests
// then change field by field; its sequence number goes into durationMs, the mark by which order,
// trimming and loss are checked later. The file tests either append through JsonLinesHistoryFile
// or first lay down raw text, then compare what a read returns. The tests of parsing, failure
// details, time text and file location touch no file, and the last take their environment from a
// map.
UpdateRecord SampleRecord(const std::string& program = "receiver_updater_cli", std::int64_t sequence = 0) {
    UpdateRecord record;
    record.time = "2026-12-15T21:32:28.123Z";
    record.program = program;
    record.version = "0.1.0";
    record.product = "receiver";
    record.devicePath = "/dev/hidraw3";
    record.releaseBefore = 0x0115;
    record.releaseAfter = 0x0116;
    record.releasePackaged = 0x0116;
    record.result = "verified";
    record.durationMs = sequence;
    record.finishSent = true;
    return record;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// text, not an error, so a caller has to check the content it expects.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The newline ending the last line adds no empty entry: "a\nb\n" gives two lines. A last line
// without its newline still counts as one.
std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadText(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Gives each test a folder of its own and a history path two levels below the temporary folder's
// root, so that a missing parent folder is the normal starting point.
class HistoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two runs at the same time apart, and the test's name keeps tests
        // within one run apart.
        m_dir = fs::temp_directory_path() / ("history_test_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and a later one may get the same process
        // id: what it left would be read as records here.
        fs::remove_all(m_dir);
        // The folder does not exist yet: the first append makes it.
        m_path = m_dir / "controller-updater" / "history.jsonl";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Replaces the whole file with exactly this text and adds no newline, so a caller can leave
    // the last line cut short. The stream is a temporary: it is closed, and its text written out,
    // by the end of the statement, before a reader opens the file.
    void WriteText(const std::string& text) {
        fs::create_directories(m_path.parent_path());
        std::ofstream(m_path, std::ios::binary) << text;
    }

    fs::path m_dir;
    fs::path m_path;
};

TEST(HistoryRecord, LineHoldsEveryFieldAndReadsBack) {
    UpdateRecord failed = SampleRecord();
    failed.device = "usb:1-2.3";
    failed.emulated = true;
    // An empty release must show up in the line as null, not be left out: the expected JSON below
    // names the field.
    failed.releaseAfter.reset();
    failed.result = "failed";
    failed.failedStep = "data";
    failed.detail = FailureDetail{.step = "data",
                                  .report = 300,
                                  .block = 14,
                                  .dataReport = 14,
                                  .direction = kDirectionWrite,
                                  .kind = "removed",
                                  .systemCode = 19,
                                  .systemError = "No such device"};
    failed.durationMs = 2345;
    failed.finishSent = false;
    failed.interrupted = true;

    const std::string line = RecordLine(failed);
    ASSERT_EQ(line.back(), '\n');
    // find gives the first newline, so its being at the last position proves there is none inside
    // the record. A reader splits the file at newlines and would otherwise see two broken lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one record, one line";
    // ordered_json keeps its keys in the order they were written and compares them in that order,
    // so this fixes the order of the fields as well as their values. Spacing does not matter, as
    // both sides are parsed.
    EXPECT_EQ(nlohmann::ordered_json::parse(line),
              nlohmann::ordered_json::parse(R"({"format": 1, "time": "2026-12-15T21:32:28.123Z",
                "program": "receiver_updater_cli", "version": "0.1.0", "product": "receiver",
                "device": "usb:1-2.3", "device_path": "/dev/hidraw3", "emulated": true, "release_before": "0x0115", "release_after": null,
                "release_packaged": "0x0116", "result": "failed", "failed_step": "data",
                "detail": {"step": "data", "report": 300, "block": 14, "data_report": 14, "direction": "write",
                           "kind": "removed", "system_code": 19, "system_error": "No such device"},
                "duration_ms": 2345, "finish_sent": false, "interrupted": true})"));

    const auto back = ParseRecordLine(line);
    ASSERT_TRUE(back);
    // Writing the parsed record again and comparing the text covers all the fields at once: one
    // the parser lost or changed would give a different line.
    EXPECT_EQ(RecordLine(*back), line);
}

// A line an earlier program wrote, before the detail kept its data report,
// direction and system code apart, is still a record of this format: it
// reads with them empty, its system text as it was, and writes them as null.
TEST(HistoryRecord, ARecordWrittenBeforeTheDetailsNewFieldsReads) {
    // The raw strings need the delimiter j because the system text ends in a parenthesis followed
    // by a quote, which would close a plain raw string. The line also lacks the device field, and
    // has no newline at its end.
    const std::string old = R"j({"format":1,"time":"2026-12-15T21:32:28.123Z","program":"receiver_updater_cli",)j"
                            R"j("version":"0.1.0","product":"receiver","device_path":"/dev/hidraw3","emulated":false,)j"
                            R"j("release_before":"0x0115","release_after":null,"release_packaged":"0x0116",)j"
                            R"j("result":"failed","failed_step":"data","detail":{"step":"data","report":300,)j"
                            R"j("block":14,"kind":"removed","system_error":"No such device (code 19)"},)j"
                            R"j("duration_ms":2345,"finish_sent":false,"interrupted":false})j";
    const auto record = ParseRecordLine(old);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->detail);
    const FailureDetail& detail = *record->detail;
    EXPECT_EQ(detail.step, "data");
    EXPECT_EQ(detail.report, 300u);
    EXPECT_EQ(detail.block, 14u);
    EXPECT_EQ(detail.kind, "removed");
    EXPECT_EQ(detail.systemError, "No such device (code 19)");
    // A field that is absent reads as empty and must not make the line refused; only so can old
    // and new lines share one file.
    EXPECT_EQ(detail.dataReport, std::nullopt);
    EXPECT_EQ(detail.direction, std::nullopt);
    EXPECT_EQ(detail.systemCode, std::nullopt);
    // With no device in the line, the reader takes the device_path in its place, so the record
    // still names a device.
    EXPECT_EQ(record->device, "/dev/hidraw3") << "named by the node it was reached at, as it was then";

    const auto written = nlohmann::json::parse(RecordLine(*record));
    // The fields were added without raising the format number, since a reader refuses a format it
    // does not know.
    EXPECT_EQ(written["format"], 1);
    EXPECT_EQ(written["device"], "/dev/hidraw3");
    EXPECT_EQ(written["detail"], nlohmann::json::parse(R"j({"step": "data", "report": 300, "block": 14,
        "data_report": null, "direction": null, "kind": "removed", "system_code": null,
        "system_error": "No such device (code 19)"})j"));
}

// Each refused line but the first three starts from a valid record and differs from it in one
// field, so the refusal can only come from that field.
TEST(HistoryRecord, LinesThatAreNoRecordOfThisFormatAreRefused) {
    const std::string good = RecordLine(SampleRecord());
    auto with = [&](const std::string& key, const nlohmann::json& value) {
        auto json = nlohmann::json::parse(good);
        json[key] = value;
        return json.dump();
    };
    // The detail to start from has the older, shorter set of fields and is valid in itself, as the
    // two accepted cases at the end show. Setting a key either replaces a field or adds one of the
    // newer ones.
    auto detail = [](const std::string& key, const nlohmann::json& value) {
        nlohmann::json json{{"step", "data"}, {"report", 300}, {"block", 14}, {"kind", "removed"},
                            {"system_error", nullptr}};
        json[key] = value;
        return json;
    };
    auto without = [&](const std::string& key) {
        auto json = nlohmann::json::parse(good);
        json.erase(key);
        return json.dump();
    };
    // The number cases sit just past what a field holds: 4294967296 is 2^32, one more than 32 bits
    // can carry. The type counts as well as the value: 1.0 is written with its fraction, parsed as
    // a floating-point number and refused as a format, although it equals 1.
    const std::vector<std::pair<const char*, std::string>> refused{
        {"cut short", good.substr(0, good.size() / 2)},
        {"not JSON", "garbage"},
        {"not an object", "[1, 2]"},
        {"a later format", with("format", 2)},
        {"a format as text", with("format", "1")},
        {"no format", without("format")},
        {"no result", without("result")},
        {"a release that is no release word", with("release_before", "0x12345")},
        {"a duration as text", with("duration_ms", "12")},
        {"a detail without its kind", with("detail", nlohmann::json{{"step", "data"}})},
        // Numbers that are no whole number of the field's range: a newer or
        // broken writer's, read without undefined conversions.
        {"a duration beyond 64 bits", with("duration_ms", 4.99444e+25)},
        {"a duration with a fraction", with("duration_ms", 1.5)},
        {"a format with a fraction", with("format", 1.0)},
        {"a report below zero", with("detail", detail("report", -1))},
        {"a block beyond 32 bits", with("detail", detail("block", 4294967296ULL))},
        {"a report with a fraction", with("detail", detail("report", 3.5))},
        {"a report beyond every integer", with("detail", detail("report", 1e300))},
        {"a data report as text", with("detail", detail("data_report", "14"))},
        {"a data report below zero", with("detail", detail("data_report", -1))},
        {"a direction as a number", with("detail", detail("direction", 1))},
        {"a system code with a fraction", with("detail", detail("system_code", 19.5))},
        {"a system code as text", with("detail", detail("system_code", "19"))},
    };
    for (const auto& [why, line] : refused) EXPECT_FALSE(ParseRecordLine(line)) << why;
    // Without this, the refusals above could all come from a fault in the line they start from. It
    // also ends in a newline, which the lines made by dump do not: the parser takes both.
    EXPECT_TRUE(ParseRecordLine(good));
    // 4294967295 is 2^32 - 1, the other side of the limit from the refused block.
    EXPECT_TRUE(ParseRecordLine(with("detail", detail("block", 4294967295ULL)))) << "the largest block fits";
    EXPECT_TRUE(ParseRecordLine(with("detail", detail("system_code", -2147467259)))) << "a negative system code";
}

// A device error as a record's detail: the system's code and words each in
// a field of its own, which half of the exchange failed, and no report (nor
// direction) for an error the link never numbered.
TEST(HistoryRecord, DetailOfADeviceError) {
    auto error = [](DeviceErrorKind kind, std::optional<std::int64_t> code, std::optional<std::string> text,
                    std::uint32_t report, bool reply, std::optional<std::uint32_t> block,
                    std::optional<std::uint32_t> dataReport) {
        DeviceError made;
        made.kind = kind;
        made.systemCode = code;
        made.systemText = std::move(text);
        made.report = report;
        made.reply = reply;
        made.block = block;
        made.dataReport = dataReport;
        return made;
    };
    // Only the report and the direction are worked out; the block, the data report, the code and
    // the text are passed on as they are. Report 38 with reply set gives "read", report 37 without
    // it "write". Report 0 stands for no number, so it gives neither, although reply being false
    // would otherwise read as "write".
    const struct {
        DeviceError error;
        std::optional<std::uint32_t> report;
        std::optional<std::string> direction;
        const char* kind;
    } cases[] = {
        {error(DeviceErrorKind::kRemoved, 19, "No such device", 300, false, 14, 14), 300u, "write", "removed"},
        {error(DeviceErrorKind::kTimedOut, 1460, std::nullopt, 38, true, 0, std::nullopt), 38u, "read", "timed out"},
        {error(DeviceErrorKind::kTimedOut, std::nullopt, std::nullopt, 37, false, 0, std::nullopt), 37u, "write",
         "timed out"},
        {error(DeviceErrorKind::kIo, std::nullopt, "wrote 10 of 65 bytes", 3, false, 28, std::nullopt), 3u, "write",
         "I/O"},
        {error(DeviceErrorKind::kRefused, std::nullopt, std::nullopt, 0, false, std::nullopt, std::nullopt),
         std::nullopt, std::nullopt, "refused"},
        {error(DeviceErrorKind::kMismatch, std::nullopt, std::nullopt, 304, true, 14, std::nullopt), 304u, "read",
         "mismatch"},
    };
    for (const auto& c : cases) {
        // The kind alone would not tell the two time-outs apart, so the trace names the report
        // too.
        SCOPED_TRACE(std::string(c.kind) + " at report " + std::to_string(c.error.report));
        const FailureDetail detail = FailureDetailFrom("data", c.error);
        EXPECT_EQ(detail.step, "data");
        EXPECT_EQ(detail.report, c.report);
        EXPECT_EQ(detail.direction, c.direction);
        EXPECT_EQ(detail.block, c.error.block);
        EXPECT_EQ(detail.dataReport, c.error.dataReport);
        EXPECT_EQ(detail.kind, c.kind);
        EXPECT_EQ(detail.systemCode, c.error.systemCode);
        EXPECT_EQ(detail.systemError, c.error.systemText);
    }
}

TEST(HistoryRecord, TimeIsUtcIsoToTheMillisecond) {
    using namespace std::chrono;
    // The time is cut to the millisecond, not rounded: 123 ms and 999 µs give .123, where rounding
    // would give .124. At 23:59:59.999 rounding up could even carry into the next day. The first
    // case shows that zero milliseconds still print three digits.
    const std::vector<std::pair<system_clock::time_point, std::string>> cases{
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {sys_days{2026y / 12 / 15} + 21h + 32min + 28s + 123ms + 999us, "2026-12-15T21:32:28.123Z"},
        {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 999ms, "2024-02-29T23:59:59.999Z"},
    };
    for (const auto& [time, text] : cases) EXPECT_EQ(UtcIsoTime(time), text);
}

// A missing file is the state before the first update, so it must be told apart from a file that
// is there but cannot be read, which is an error.
TEST_F(HistoryFileTest, NoFileYetIsAnEmptyHistory) {
    JsonLinesHistoryFile file(m_path);
    const auto read = file.Read();
    EXPECT_FALSE(read.error);
    EXPECT_TRUE(read.contents.records.empty());
    EXPECT_EQ(read.contents.skipped, 0u);
}

TEST_F(HistoryFileTest, AppendsReadBackOldestFirst) {
    JsonLinesHistoryFile file(m_path);
    // Append returns an error or nothing, so false here means the record was written. The first of
    // the three also has to create the folder.
    for (int i = 0; i < 3; ++i) ASSERT_FALSE(file.Append(SampleRecord("p", i)));
    const auto read = file.Read();
    ASSERT_EQ(read.contents.records.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read.contents.records[i].durationMs, i);
}

TEST_F(HistoryFileTest, KeepsTheNewestThousandRecords) {
    std::string full;
    // The file starts exactly at the bound, with records 0 to 999, so the very next append has to
    // push one out.
    for (int i = 0; i < 1000; ++i) full += RecordLine(SampleRecord("old", i));
    WriteText(full);
    JsonLinesHistoryFile file(m_path);
    ASSERT_FALSE(file.Append(SampleRecord("new", 1000)));
    ASSERT_FALSE(file.Append(SampleRecord("new", 1001)));

    const auto records = file.Read().contents.records;
    // After records 1000 and 1001 the file holds 2 to 1001, so index i holds sequence i + 2: index
    // 997 is 999, the last old one, and 998 and 999 are the two new ones.
    ASSERT_EQ(records.size(), 1000u);
    EXPECT_EQ(records.front().durationMs, 2) << "the two oldest went";
    EXPECT_EQ(records[997].durationMs, 999);
    EXPECT_EQ(records[998].program, "new");
    EXPECT_EQ(records[999].durationMs, 1001);
    EXPECT_FALSE(fs::exists(TrimPathOf(m_path))) << "the trim's file is renamed into place";
}

TEST_F(HistoryFileTest, CorruptAndUnknownLinesAreSkippedAndCounted) {
    auto later = nlohmann::json::parse(RecordLine(SampleRecord("later", 1)));
    later["format"] = 2;
    const std::string good = RecordLine(SampleRecord("good", 0));
    // In order: a record, plain text, a record of format 2, an empty line, a record, and the first
    // 40 characters of a record with no newline after them. That makes two records and three
    // skipped lines.
    WriteText(good + "not json at all\n" + later.dump() + "\n\n" + good + good.substr(0, 40));

    JsonLinesHistoryFile file(m_path);
    auto read = file.Read();
    EXPECT_FALSE(read.error);
    EXPECT_EQ(read.contents.records.size(), 2u);
    EXPECT_EQ(read.contents.skipped, 3u) << "the text, the later format and the line cut short; not the empty one";

    // The line cut short does not swallow the next record.
    ASSERT_FALSE(file.Append(SampleRecord("after", 7)));
    // The count staying at 3 shows that the append ended the cut line before writing its own. Had
    // it written straight on, the fragment and the new record would form one corrupt line: still 3
    // skipped, but only two records.
    read = file.Read();
    ASSERT_EQ(read.contents.records.size(), 3u);
    EXPECT_EQ(read.contents.records.back().program, "after");
    EXPECT_EQ(read.contents.skipped, 3u);
}

// Read from the end, a chunk at a time: only the records asked for are
// kept, and a line no record could be is skipped without being held whole.
TEST_F(HistoryFileTest, ReadsTheNewestRecordsFromTheEnd) {
    const std::string a = RecordLine(SampleRecord("a", 1)), b = RecordLine(SampleRecord("b", 2));
    const std::string gamepad = [] {
        UpdateRecord record = SampleRecord("g", 3);
        record.product = "gamepad";
        return RecordLine(record);
    }();
    // Three times the longest line allowed, and no newline of its own: the cases add one where
    // they need it, and one leaves it off at the end of the file.
    const std::string huge(3 * kHistoryMaxLineBytes, 'x');
    const std::string justFits = [] {
        UpdateRecord record = SampleRecord("fits", 4);
        record.device = "usb:1-2";
        // The path fills the line up to 400 bytes below the bound, which leaves room for the other
        // fields.
        record.devicePath = "/dev/" + std::string(kHistoryMaxLineBytes - 400, 'p');
        return RecordLine(record);
    }();
    // Guards the case itself: if the other fields outgrow those 400 bytes, this fails here and not
    // as a puzzling missing record below. The newline is not counted towards the bound.
    ASSERT_LE(justFits.size() - 1, kHistoryMaxLineBytes);
    const auto receiver = [](const UpdateRecord& record) { return record.product == "receiver"; };
    // The skipped count covers only lines the read came across: asked for one record, it stops at
    // b and never counts the junk before it. Records the filter turns down are not counted as
    // skipped, nor do they use up the number asked for, so the search goes past two gamepad
    // records to reach b. An overlong line counts once, however many chunks it spans.
    const struct {
        const char* what;
        std::string text;
        std::size_t newest;
        bool onlyReceiver;
        std::vector<std::string> programs;  // oldest first
        std::size_t skipped;
    } cases[] = {
        {"a line too long between records", a + huge + "\n" + b, 10, false, {"a", "b"}, 1},
        {"a line too long first and last", huge + "\n" + a + b + huge, 10, false, {"a", "b"}, 2},
        {"no newline at the end", a + b.substr(0, b.size() - 1), 10, false, {"a", "b"}, 0},
        {"the newest only", a + b + a + b, 2, false, {"a", "b"}, 0},
        {"a line just within the bound", a + justFits, 10, false, {"a", "fits"}, 0},
        {"the newest of one product, past the others", a + b + gamepad + gamepad, 1, true, {"b"}, 0},
        {"past a corrupt line only as far as needed", a + "junk\n" + b, 1, false, {"b"}, 0},
        {"blank lines", "\n\n" + a + "\n\n", 10, false, {"a"}, 0},
        {"an empty file", "", 10, false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(c.text);
        JsonLinesHistoryFile file(m_path);
        // Without a filter, records of any product are taken.
        const auto read = file.Read(c.newest, c.onlyReceiver ? JsonLinesHistoryFile::RecordFilter(receiver) : nullptr);
        ASSERT_FALSE(read.error);
        std::vector<std::string> programs;
        for (const auto& record : read.contents.records) programs.push_back(record.program);
        EXPECT_EQ(programs, c.programs);
        EXPECT_EQ(read.contents.skipped, c.skipped);
    }
}

// A path that is no file of records is an error, never an empty history.
TEST_F(HistoryFileTest, APathThatCannotBeReadAsAHistoryIsAnError) {
    // Makes a folder at the path of the history file itself, not just its parents.
    fs::create_directories(m_path);
    const auto folder = JsonLinesHistoryFile(m_path).Read();
    ASSERT_TRUE(folder.error);
    EXPECT_EQ(folder.error->reason, "Is a directory");
    // This one exists, opens and reads as zero bytes, so without a check of the file's type it
    // would pass for an empty history.
    const auto device = JsonLinesHistoryFile("/dev/null").Read();
    ASSERT_TRUE(device.error);
    EXPECT_EQ(device.error->reason, "not a regular file");
    if (geteuid() != 0) {  // the superuser reads whatever the modes say
        // The folder made above still holds the path, and a file cannot be written there until it
        // is gone.
        fs::remove_all(m_path);
        WriteText(RecordLine(SampleRecord()));
        // The mode need not be put back for TearDown: removing a file takes write access to its
        // folder, not to the file.
        fs::permissions(m_path, fs::perms::none);
        const auto unreadable = JsonLinesHistoryFile(m_path).Read();
        ASSERT_TRUE(unreadable.error);
        EXPECT_EQ(unreadable.error->reason, "Permission denied");
    }
}

// The time is taken as the record is written, so the file is in time order
// whatever time each run began at.
TEST_F(HistoryFileTest, ARecordIsStampedWhenItIsWritten) {
    using namespace std::chrono;
    // Differs from the time SampleRecord sets, so the check below can tell a fresh stamp from the
    // record's own time being kept.
    const system_clock::time_point written = sys_days{December / 31 / 2026} + 23h + 59min + 59s + 999ms;
    // The lambda refers to the local time point, which is declared first and so outlives the file
    // object that calls it.
    JsonLinesHistoryFile file(m_path, kHistoryMaxRecords, [&] { return written; });
    ASSERT_FALSE(file.Append(SampleRecord()));
    const auto records = file.Read().contents.records;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].time, "2026-12-31T23:59:59.999Z");
}

TEST_F(HistoryFileTest, AnUnwritableLocationIsAnErrorValue) {
    const struct {
        const char* what;
        // A plain function pointer is enough, as the lambdas below capture nothing and get the
        // path as an argument.
        void (*block)(const fs::path& file);
    } cases[]{
        {"a file where its folder should be",
         [](const fs::path& file) {
             // Creates only the folder above the history's own, so that the next line can put a
             // plain file under the name the append needs for a folder.
             fs::create_directories(file.parent_path().parent_path());
             std::ofstream(file.parent_path()) << "in the way";
         }},
        {"a folder where the file should be", [](const fs::path& file) { fs::create_directories(file); }},
    };
    for (const auto& c : cases) {
        // The first case leaves a plain file where the second needs a folder, so each starts from
        // nothing.
        fs::remove_all(m_dir);
        c.block(m_path);
        JsonLinesHistoryFile file(m_path);
        const auto error = file.Append(SampleRecord());
        ASSERT_TRUE(error) << c.what;
        // Only the presence of both texts is checked, since the two cases fail at different steps
        // and for different reasons.
        EXPECT_FALSE(error->where.empty()) << c.what;
        EXPECT_FALSE(error->reason.empty()) << c.what;
    }
}

// Several programs append at once, with the bound met over and over: no
// line is torn or mixed with another, and none is lost but to the bound.
TEST_F(HistoryFileTest, ConcurrentAppendsFromSeveralProcesses) {
    struct Case {
        std::size_t maxRecords;
        int writers;
        int perWriter;
    };
    // The long device path makes each record larger than a pipe's atomic write.
    const std::string longPath = "/dev/" + std::string(6000, 'x');
    // Six writers with 60 records each make 360. Under a bound of 1000 nothing may be lost; under
    // 50 the file fills early, and trims happen while other processes are appending.
    for (const Case c : {Case{1000, 6, 60}, Case{50, 6, 60}}) {
        fs::remove_all(m_dir);
        std::vector<pid_t> children;
        for (int w = 0; w < c.writers; ++w) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // Each child makes its own object after the fork, so the writers share nothing but
                // the path, and whatever keeps them apart has to work between processes.
                JsonLinesHistoryFile file(m_path, c.maxRecords);
                for (int i = 0; i < c.perWriter; ++i) {
                    UpdateRecord record = SampleRecord("writer" + std::to_string(w), i);
                    if (i % 3 == 0) record.devicePath = longPath;
                    // The exit status is how a child reports a failure, since a gtest failure
                    // recorded in it would not reach the parent. _exit also keeps the child from
                    // returning into the test runner, where its TearDown would delete the folder
                    // the others are writing to.
                    if (file.Append(record)) _exit(1);
                }
                _exit(0);
            }
            children.push_back(pid);
        }
        // All the writers have to be done before the file is read, or the counts below would
        // depend on timing. A child killed by a signal fails the check as well, as WIFEXITED is
        // then false.
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an append failed";
        }

        const std::size_t total = static_cast<std::size_t>(c.writers * c.perWriter);
        const auto lines = Lines(m_path);
        // 360 lines for the first case and 50 for the second. The lines are counted raw, so a
        // corrupt one is not skipped out of sight but reaches the parse below.
        ASSERT_EQ(lines.size(), std::min(total, c.maxRecords)) << "max " << c.maxRecords;
        std::map<std::string, std::vector<std::int64_t>> seen;
        std::string previousTime;
        for (const auto& line : lines) {
            const auto record = ParseRecordLine(line);
            ASSERT_TRUE(record) << "a torn line: " << line.substr(0, 80);
            seen[record->program].push_back(record->durationMs);
            // The time text has a fixed width with the largest unit first, so comparing it as text
            // compares the times. Equal times are allowed, as several appends can fall in one
            // millisecond; the empty text at the start sorts before any.
            EXPECT_LE(previousTime, record->time) << "out of time order";
            previousTime = record->time;
        }
        // Under the small bound a writer that finished early may have had all its records trimmed,
        // so the number of writers left is certain only when nothing was dropped.
        if (total <= c.maxRecords) {
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.writers));
        }
        for (const auto& [writer, sequence] : seen) {
            // What is left of each writer is its newest records, in order, none twice.
            for (std::size_t i = 1; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], sequence[i - 1] + 1) << writer;
            // Trimming takes the oldest first, so whatever remains of a writer must run up to its
            // last record, 59. The list is never empty here: a writer enters the map with its
            // first record.
            EXPECT_EQ(sequence.back(), c.perWriter - 1) << writer;
            if (total <= c.maxRecords) {
                // With steps of one and an end at 59, a length of 60 means the run starts at 0 and
                // nothing is missing.
                EXPECT_EQ(sequence.size(), static_cast<std::size_t>(c.perWriter)) << writer;
            }
        }
        EXPECT_FALSE(fs::exists(TrimPathOf(m_path)));
    }
}

// The returned lookup owns the map, so it stays valid after the argument is gone. A name that is
// not in the map gives no value, while one stored with an empty text gives that text: the callers'
// rules can be tested on both.
EnvironmentLookup Environment(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(HistoryLocation, EachSystemsRule) {
    struct Case {
        // The system is an argument, so both systems' rules are checked wherever the tests run.
        HistorySystem system;
        std::map<std::string, std::string> environment;
        std::optional<std::string> file;
    };
    // An empty variable counts as unset, and a separator already at the end is not doubled:
    // "/state/" and "/state" lead to the same file. Each system ignores the other's variables,
    // even when its own are missing; there is then no path at all, not a guessed one.
    const std::vector<Case> cases{
        {HistorySystem::kLinux, {{"XDG_STATE_HOME", "/state"}, {"HOME", "/home/ann"}},
         "/state/controller-updater/history.jsonl"},
        {HistorySystem::kLinux, {{"XDG_STATE_HOME", "/state/"}}, "/state/controller-updater/history.jsonl"},
        {HistorySystem::kLinux, {{"HOME", "/home/ann"}}, "/home/ann/.local/state/controller-updater/history.jsonl"},
        {HistorySystem::kLinux, {{"XDG_STATE_HOME", ""}, {"HOME", "/home/ann"}},
         "/home/ann/.local/state/controller-updater/history.jsonl"},
        // A relative XDG_STATE_HOME is no valid one.
        {HistorySystem::kLinux, {{"XDG_STATE_HOME", "state"}, {"HOME", "/home/ann"}},
         "/home/ann/.local/state/controller-updater/history.jsonl"},
        {HistorySystem::kLinux, {}, std::nullopt},
        {HistorySystem::kLinux, {{"LOCALAPPDATA", "C:\\Users\\Ann\\AppData\\Local"}}, std::nullopt},
        {HistorySystem::kWindows, {{"LOCALAPPDATA", "C:\\Users\\Ann\\AppData\\Local"}, {"HOME", "/home/ann"}},
         "C:\\Users\\Ann\\AppData\\Local\\Controller Updater\\history.jsonl"},
        {HistorySystem::kWindows, {{"LOCALAPPDATA", "D:\\Local\\"}}, "D:\\Local\\Controller Updater\\history.jsonl"},
        {HistorySystem::kWindows, {{"XDG_STATE_HOME", "/state"}, {"HOME", "/home/ann"}}, std::nullopt},
        {HistorySystem::kWindows, {{"LOCALAPPDATA", ""}}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
        EXPECT_EQ(HistoryFileText(c.system, Environment(c.environment)), c.file) << shown;
    }
}

TEST(HistoryLocation, UpdaterHistoryOffTurnsItOff) {
    // Only the word off counts, in small or capital letters. The last case starts with the digit
    // zero and so leaves the history on.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases{
        {std::nullopt, false}, {"off", true}, {"OFF", true}, {"on", false}, {"", false}, {"0ff", false}};
    for (const auto& [value, off] : cases) {
        std::map<std::string, std::string> environment;
        // An unset variable is left out of the map instead of being stored as empty, which keeps
        // the first case distinct from the one with an empty text.
        if (value) environment["UPDATER_HISTORY"] = *value;
        EXPECT_EQ(HistoryTurnedOff(Environment(environment)), off) << value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace updater
