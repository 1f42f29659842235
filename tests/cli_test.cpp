// The command-line programs, run as a user runs them, against the built-in
// emulated device (and against the system's HID stack, where none is ours).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/program_run.h"
#include "cli/list_printers.h"
#include "cli/update_printers.h"
#include "common/hex_text.h"
#include "device/permission_advice.h"
#include "device/bootloader_protocol.h"
#include "device/device_scan.h"
#include "device/wire_trace.h"
#include "emulated/emulated_hid_bus.h"
#include "tests/support/manual_clock.h"
#include "tests/support/products.h"
#include "tests/support/recording_view.h"
#include "tests/support/terminal_screen.h"
#include "tests/support/update_rig.h"
#include "history/history_file.h"
#include "history/record_json.h"
#include "app/dialog_controller.h"
#include "firmware/packaged_firmware.h"
#include "firmware/release_word.h"

extern char** environ;

namespace updater {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

using testing::ReadFile;

// Standard error without the plain progress lines a run without a terminal
// prints as it goes.
std::string WithoutProgress(const std::string& err) {
    static const std::regex progressLine(R"([a-z]+_updater_cli: block \d+ of \d+ verified, \d+%)");
    std::string kept;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_match(line, progressLine)) kept += line + "\n";
    return kept;
}

// How many entries of `folder` have a name that begins with `prefix`.
std::size_t FilesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().filename().string().rfind(prefix, 0) == 0;
    return count;
}

// How many lines of a wire trace begin with `prefix` ("> ", "S ").
std::size_t TraceLinesStartingWith(const fs::path& trace, const std::string& prefix) {
    std::ifstream in(trace);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.rfind(prefix, 0) == 0;
    return count;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("cli_test_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        // Every program run here keeps its update history in the test's
        // folder, never in the user's.
        setenv("XDG_STATE_HOME", StateHome().c_str(), 1);
        unsetenv("UPDATER_HISTORY");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path StateHome() const { return m_dir / "state"; }
    fs::path HistoryFile() const { return StateHome() / "controller-updater" / "history.jsonl"; }
    // Every line of the history, each of which must be a whole record.
    std::vector<UpdateRecord> HistoryRecords() const {
        std::vector<UpdateRecord> records;
        std::ifstream in(HistoryFile());
        for (std::string line; std::getline(in, line);) {
            auto record = ParseRecordLine(line);
            EXPECT_TRUE(record) << line;
            if (record) records.push_back(*record);
        }
        return records;
    }

    RunResult Run(const std::string& program, std::vector<std::string> args) {
        return Wait(Start(program, std::move(args)));
    }

    // Starts the program in the test's folder with standard output to a
    // file, or to `stdoutFd` when given, standard error likewise, and the
    // descriptors in `closed` closed; 0 when it could not be started.
    pid_t Start(const std::string& program, std::vector<std::string> args, int stdoutFd = -1,
                const std::vector<int>& closed = {}, int stderrFd = -1) {
        const fs::path out = m_dir / "out", err = m_dir / "err";
        fs::remove(out);
        fs::remove(err);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (stderrFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The exit status, or -1 for a program that did not start or was ended
    // by a signal.
    RunResult Wait(pid_t pid) {
        RunResult result;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid) result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(m_dir / "out");
        result.err = ReadFile(m_dir / "err");
        return result;
    }

    // Runs the program with standard error on a packet socket, so that each
    // write the program makes arrives as one packet: `writes`, in order.
    RunResult RunCountingErrorWrites(const std::string& program, std::vector<std::string> args,
                                     std::vector<std::string>& writes) {
        int err[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, err) != 0) {
            ADD_FAILURE() << "no socket pair";
            return {};
        }
        const pid_t pid = Start(program, std::move(args), -1, {}, err[1]);
        close(err[1]);
        char packet[65536];
        for (ssize_t n; (n = recv(err[0], packet, sizeof packet, 0)) > 0;) writes.emplace_back(packet, n);
        close(err[0]);
        return Wait(pid);
    }

    fs::path m_dir;
};

// One line of a wire trace, as device/wire_trace.h defines them.
bool IsTraceLine(const std::string& line) {
    static const std::regex format(R"((> [0-9a-f]{130})|(>! [0-9a-f]{130})|(< [0-9a-f]{130})|(<!)|(S \d+ \d+)|(# .*))");
    return std::regex_match(line, format);
}

// The fields docs/command-line.md lists for the `update` object, but the one that
// appears only with a release that could not be read back.
const char* const kUpdateJsonFields[] = {
    "command",  "product",     "result",          "exit_status",        "release_before", "release_after",
    "file_release", "checksum", "finish_sent", "blocks_verified", "entered_bootloader", "message",
    "error"};

void ExpectEveryUpdateField(const nlohmann::json& object) {
    for (const char* field : kUpdateJsonFields) EXPECT_TRUE(object.contains(field)) << field << " missing:\n" << object;
}

const std::string kReceiver = RECEIVER_CLI;
const std::string kGamepad = GAMEPAD_CLI;

// The same program as the tests build it, which reads the test environment's
// emulated bus from UPDATER_TEST_EMULATED_* (support/cli_test_seam.h); the
// shipped one does not.
std::string Seamed(const std::string& program) { return program == kReceiver ? RECEIVER_CLI_SEAMED : GAMEPAD_CLI_SEAMED; }

// A release as the programs print it: "0x0116".
std::string ReleaseText(std::uint32_t release) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(release));
    return text;
}

// The releases below and above the receiver's packaged one, whatever the
// release files this build carries.
const std::uint32_t kOlderReceiverRelease = testing::ReceiverProduct::Package().fileRelease - 1;
const std::uint32_t kNewerReceiverRelease = testing::ReceiverProduct::Package().fileRelease + 1;

template <class Profile>
std::string ExpectedSuccess() {
    auto sums = Profile::Package().blockChecksums;
    char text[96];
    std::snprintf(text, sizeof text, "Update and Verify OK!\nCheckSum:0x%08X\nRelease:0x%04X\n",
                  static_cast<unsigned>(std::accumulate(sums.begin(), sums.end(), std::uint32_t{0})),
                  static_cast<unsigned>(Profile::Package().fileRelease));
    return text;
}

TEST_F(CliTest, CleanEmulatedUpdateOfEachProduct) {
    for (const auto& [program, success] : {std::pair{kReceiver, ExpectedSuccess<testing::ReceiverProduct>()},
                                           std::pair{kGamepad, ExpectedSuccess<testing::GamepadProduct>()}}) {
        auto run = Run(program, {"--emulate"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(success), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no progress bar when not on a terminal";
        // Instead, a plain line each tenth on standard error, to the end.
        const std::string name = fs::path(program).filename().string();
        const std::regex progressLine(name + R"(: block (\d+) of (\d+) verified, (\d+)%)");
        std::istringstream lines(run.err);
        int lineCount = 0, lastPercent = 0;
        for (std::string line; std::getline(lines, line); ++lineCount) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, progressLine)) << line;
            EXPECT_GT(std::stoi(match[3]), lastPercent) << line;
            lastPercent = std::stoi(match[3]);
        }
        EXPECT_EQ(lineCount, 10) << run.err;
        EXPECT_EQ(lastPercent, 100) << run.err;
        EXPECT_EQ(Run(program, {"--emulate", "--json"}).err, "") << "none with --json";
    }
}

TEST_F(CliTest, FaultsEndWithTheirMessageAndExitStatus) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* stderrText;
    } cases[] = {
        // Write 1 is the identity query; write 2 the update's own release query.
        {{"--fault", "write:2"}, 1, "Device version Read Error!\n"},
        {{"--fault", "write:3"}, 1, "Device Rom Erase error!\n"},
        {{"--fault", "write:10"}, 1, "Device Rom Update error!\n"},
        {{"--fault", "unplug:300"}, 1, "Device Rom "},
        {{"--fault", "checksum:7"}, 1, "Checksum error!\n"},
        // Blocks count from 0: the first and the last of the receiver's 30.
        {{"--fault", "checksum:0"}, 1, "Checksum error!\n"},
        {{"--fault", "checksum:29"}, 1, "Checksum error!\n"},
        // Every fault given applies, not only the last of its kind.
        {{"--fault", "write:30", "--fault", "write:9999"}, 1, "Device Rom Update error!\n"},
        // Decimal is decimal: one above the packaged release, written in decimal.
        {{"--device-release", std::to_string(kNewerReceiverRelease)}, 4, "Device version is higher than File version\n"},
        {{"--wait", "0"}, 0, ""},
        {{"--wait", "86400"}, 0, ""},
        {{"--fault", "read:1"}, 3, "No receiver was found"},
        {{"--fault", "identity:0xC2"}, 3, "No receiver was found"},
        // The same identity byte twice is one identity.
        {{"--fault", "identity:0xC2", "--fault", "identity:0xC2"}, 3, "No receiver was found"},
        {{"--wait", "0.5"}, 0, ""},
        {{"--device-release", ReleaseText(kNewerReceiverRelease)}, 4,
         "Device version is higher than File version\nCan't be Updated!\n"},
        {{"--device-release", ReleaseText(kNewerReceiverRelease), "--allow-downgrade"}, 0, ""},
        {{"--fault", "bogus:1"}, 2, "KIND is one of"},
        {{"--fault", "write:0"}, 2, "a count from 1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--emulate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = Run(kReceiver, args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Device messages come first on standard error; usage errors name the program first.
        if (c.status == 2) {
            EXPECT_NE(run.err.find(c.stderrText), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(WithoutProgress(run.err).rfind(c.stderrText, 0), 0u) << run.err;
        }
        if (c.status != 0) {
            EXPECT_EQ(run.out.find("Update and Verify OK!"), std::string::npos);
        }
    }
}

// A failure says where and why: under the device's message, the report of
// the run (as --fault counts them) of those a complete run sends, its block
// and part, and the cause; the same in JSON's detail and in the history.
// A clean receiver run sends 591 reports: the identity query, the release
// query, the held-back page's erase and window (17), 30 blocks of erase,
// 16 data reports, write and checksum query (19 each), the release query
// after flashing and the finish. The gamepad's: 1 + 1 + 51 * 19 + 1 + 1.
TEST_F(CliTest, AFailureNamesItsReportBlockAndCause) {
    const std::optional<std::uint32_t> none;
    const struct {
        std::string program;
        std::string fault;
        const char* message;  // the first line, as it always was
        const char* place;    // the second line
        const char* step;
        std::uint32_t report;
        std::optional<std::uint32_t> block;
        std::optional<std::uint32_t> dataReport;
        const char* direction;  // of the exchange at fault: the report's write, or its reply's read
        const char* kind;
    } cases[] = {
        {kReceiver, "write:2", "Device version Read Error!", "report 2 of 591 (release query): the report could not be sent",
         "read-release", 2, none, none, "write", "I/O"},
        {kReceiver, "write:3", "Device Rom Erase error!", "report 3 of 591 (block 28, erase command): the report could not be sent",
         "erase", 3, 28, none, "write", "I/O"},
        {kReceiver, "unplug:300", "Device Rom Update error!",
         "report 300 of 591 (block 14, data report 14): the device was removed", "data", 300, 14, 14, "write", "removed"},
        // A device that does not take a report and one that does not answer
        // it are both "timed out": the direction tells them apart.
        {kReceiver, "stall:37:1500", "Device Rom Write error!",
         "report 37 of 591 (block 0, write command): the device did not take the report in time", "write", 37, 0, none,
         "write", "timed out"},
        // Read 6 answers block 0's checksum query, report 38.
        {kReceiver, "silent:6", "Device Checksum Read error!",
         "report 38 of 591 (block 0, checksum query): the device's reply did not come in time", "checksum-read", 38, 0,
         none, "read", "timed out"},
        {kReceiver, "read:6", "Device Checksum Read error!",
         "report 38 of 591 (block 0, checksum query): the reply could not be read", "checksum-read", 38, 0, none, "read",
         "I/O"},
        {kReceiver, "checksum:14", "Checksum error!",
         "report 304 of 591 (block 14, checksum reply): the device's checksum differs from the package's", "checksum",
         304, 14, none, "read", "mismatch"},
        {kReceiver, "unplug:590", "Firmware version error!",
         "report 590 of 591 (release query after flashing): the device was removed", "read-release-after", 590, none,
         none, "write", "removed"},
        {kGamepad, "write:10", "Device Rom Update error!", "report 10 of 973 (block 0, data report 7): the report could not be sent",
         "data", 10, 0, 7, "write", "I/O"},
        {kGamepad, "unplug:972", "Firmware version error!",
         "report 972 of 973 (release query after flashing): the device was removed", "read-release-after", 972, none,
         none, "write", "removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.program).filename().string() + " --fault " + c.fault);
        const RunResult run = Run(c.program, {"--emulate", "--json", "--fault", c.fault});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(WithoutProgress(run.err).rfind(std::string(c.message) + "\n" + c.place + "\n", 0), 0u) << run.err;

        const auto json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json["error"], c.message);
        auto orNull = [](const std::optional<std::uint32_t>& value) {
            return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
        };
        // The emulated device's faults come with no system code or words.
        const nlohmann::json expected = {{"step", c.step},
                                         {"report", c.report},
                                         {"block", orNull(c.block)},
                                         {"data_report", orNull(c.dataReport)},
                                         {"direction", c.direction},
                                         {"kind", c.kind},
                                         {"system_code", nullptr},
                                         {"system_error", nullptr}};
        EXPECT_EQ(json["detail"], expected);

        const auto records = HistoryRecords();
        ASSERT_FALSE(records.empty());
        ASSERT_TRUE(records.back().detail);
        EXPECT_EQ(nlohmann::json::parse(RecordToJson(records.back())["detail"].dump()), expected);
        EXPECT_EQ(records.back().failedStep, c.step);
        const std::string shown = Run(c.program, {"history", "--limit", "1"}).out;
        EXPECT_NE(shown.find("\n  report " + std::to_string(c.report) +
                             (c.block ? ", block " + std::to_string(*c.block) : std::string()) + ": " + c.kind + "\n"),
                  std::string::npos)
            << shown;
    }
    // Success, and the results that are no failed exchange, carry none.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--emulate", "--json"},
             {"--emulate", "--json", "--device-release", ReleaseText(kNewerReceiverRelease)},
         }) {
        const RunResult run = Run(kReceiver, args);
        EXPECT_TRUE(nlohmann::json::parse(run.out)["detail"].is_null()) << run.out;
        EXPECT_FALSE(HistoryRecords().back().detail);
        EXPECT_EQ(run.err.find("report "), std::string::npos) << run.err;
    }
}

TEST_F(CliTest, JsonReportsTheUpdate) {
    const std::uint32_t file = testing::GamepadProduct::Package().fileRelease;
    auto run = Run(kGamepad, {"--emulate", "--json", "--device-release", ReleaseText(file - 0x14)});
    ASSERT_EQ(run.status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["result"], "verified");
    EXPECT_EQ(json["release_before"], ReleaseText(file - 0x14));
    EXPECT_EQ(json["release_after"], ReleaseText(file));
    auto sums = testing::GamepadProduct::Package().blockChecksums;
    char total[16];
    std::snprintf(total, sizeof total, "0x%08X",
                  static_cast<unsigned>(std::accumulate(sums.begin(), sums.end(), std::uint32_t{0})));
    EXPECT_EQ(json["checksum"], total);
    EXPECT_TRUE(json["error"].is_null());

    auto failed = Run(kGamepad, {"--emulate", "--json", "--fault", "checksum:3"});
    ASSERT_EQ(failed.status, 1);
    auto error = nlohmann::json::parse(failed.out);
    EXPECT_EQ(error["result"], "failed");
    EXPECT_EQ(error["error"], "Checksum error!");
    EXPECT_TRUE(error["checksum"].is_null());
}

TEST_F(CliTest, TraceFileFollowsTheFormat) {
    const auto trace = m_dir / "trace.txt";
    auto run = Run(kReceiver, {"--emulate", "--trace", trace.string(), "--fault", "silent:5"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream in(trace);
    std::string text;
    std::size_t writes = 0, failedReads = 0;
    while (std::getline(in, text)) {
        EXPECT_TRUE(IsTraceLine(text)) << text;
        writes += text.rfind("> ", 0) == 0;
        failedReads += text == "<!";
    }
    EXPECT_EQ(writes, 1u + 1 + 587 + 1 + 1);  // identity, release, flashing, release, finish
    EXPECT_EQ(failedReads, 1u);
}

// The wire traces of clean updates are those recorded before the update
// engine was split from the dialog, report for report.
TEST_F(CliTest, CleanUpdatesSendTheRecordedReports) {
    const struct {
        std::string program;
        std::string option;
        std::string recorded;
    } cases[] = {
        {kReceiver, "--emulate", "cli_receiver.trace"},
        {kGamepad, "--emulate", "cli_gamepad.trace"},
        {kReceiver, "--emulate-app", "cli_receiver_app.trace"},
    };
    if (!testing::ReceiverProduct::Package().isSample || !testing::GamepadProduct::Package().isSample)
        GTEST_SKIP() << "the traces were recorded with the sample firmware; this build carries other release files";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recorded);
        const auto trace = m_dir / "trace.txt";
        auto run = Run(c.program, {c.option, "--trace", trace.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(trace), ReadFile(fs::path(REFERENCE_TRACES) / c.recorded));
    }
}

TEST_F(CliTest, ListShowsTheEmulatedBootloader) {
    auto run = Run(kReceiver, {"list", "--emulate", "--json", "--all"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    ASSERT_EQ(json["bootloaders"].size(), 1u);
    EXPECT_EQ(json["bootloaders"][0]["release"], ReleaseText(kOlderReceiverRelease));  // the emulated default
    EXPECT_EQ(json["examined"].size(), 1u);

    auto other = Run(kGamepad, {"list", "--emulate", "--fault", "identity:0xBD"});
    EXPECT_EQ(other.status, 3);
    EXPECT_NE(other.out.find("No gamepad bootloader is present."), std::string::npos);
}

// On a machine with no device of ours, both commands end cleanly with the
// not-found status through the real HID stack.
TEST_F(CliTest, SystemHidStackWithoutOurDevice) {
    for (const auto& program : {kReceiver, kGamepad}) {
        auto list = Run(program, {"list"});
        EXPECT_EQ(list.status, 3) << list.err;
        auto update = Run(program, {});
        EXPECT_EQ(update.status, 3) << update.err;
        EXPECT_NE(update.err.find(" was found"), std::string::npos) << update.err;
        EXPECT_NE(update.err.find("give --wait SECONDS"), std::string::npos) << update.err;
        // Who waited already is not told to wait.
        auto waited = Run(program, {"--wait", "0.2"});
        EXPECT_EQ(waited.status, 3) << waited.err;
        EXPECT_EQ(waited.err.find("--wait"), std::string::npos) << waited.err;
        EXPECT_NE(waited.err.find("run again"), std::string::npos) << waited.err;
    }
}

// The receiver found running its firmware is sent into its bootloader: the
// five entry requests go out before the bootloader's first report.
TEST_F(CliTest, ReceiverUpdateFromApplicationMode) {
    const auto trace = m_dir / "trace.txt";
    auto run = Run(kReceiver, {"--emulate-app", "--trace", trace.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(ExpectedSuccess<testing::ReceiverProduct>()), std::string::npos);
    std::ifstream in(trace);
    std::string line;
    std::vector<std::string> strings;
    bool bootloaderSeen = false;
    while (std::getline(in, line)) {
        if (line.rfind("S ", 0) == 0) {
            EXPECT_FALSE(bootloaderSeen);
            strings.push_back(line);
        }
        if (line.rfind("> ", 0) == 0) bootloaderSeen = true;
    }
    EXPECT_EQ(strings.size(), 5u);

    auto list = Run(kReceiver, {"list", "--emulate-app", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    auto json = nlohmann::json::parse(list.out);
    EXPECT_EQ(json["bootloaders"].size(), 0u);
    ASSERT_EQ(json["application_mode"].size(), 1u);
    EXPECT_EQ(json["application_mode"][0]["ids"], "2f24:0052");
}

// A receiver that ignores the request: the bounded wait ends with status 6.
TEST_F(CliTest, ReceiverThatStaysInApplicationMode) {
    auto run = Run(kReceiver, {"--emulate-app", "--fault", "entry:100", "--json"});
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.err.find("the bootloader did not appear"), std::string::npos) << run.err;
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["result"], "no-bootloader-after-entry");
    ASSERT_TRUE(json["error"].is_string());
    EXPECT_NE(json["error"].get<std::string>().find("the bootloader did not appear"), std::string::npos);
}

// The host's advice (Linux: the udev rule) on what a scan found present but
// not allowed.
std::string PermissionHint(const ScanReport& report) { return SystemPermissionAdvice(report.NotAllowed()); }

// A device of ours that the user may not open: the hint names it and says
// exactly how to fix it; other failures to open get no such hint.
TEST(PermissionHint, NamesTheDeviceAndTheUdevRule) {
    ScanReport report;
    report.unopened.push_back({"/dev/hidraw2", HidIds{0x046D, 0xC077}, OpenErrorKind::kBusy});
    EXPECT_EQ(PermissionHint(report), "");
    report.unopened.push_back({"/dev/hidraw5", HidIds{0x0079, 0x1836}, OpenErrorKind::kPermissionDenied});
    const std::string hint = PermissionHint(report);
    EXPECT_NE(hint.find("/dev/hidraw5 (0079:1836)"), std::string::npos) << hint;
    EXPECT_EQ(hint.find("/dev/hidraw2"), std::string::npos) << hint;
    // Both ways the user got the programs: the package's rule, and a source build's steps.
    for (const char* step : {"/lib/udev/rules.d/70-controller-updater.rules", "sudo cmake --install build",
                             "packaging/linux/70-controller-updater.rules", "udevadm control --reload-rules",
                             "udevadm trigger", "replug"})
        EXPECT_NE(hint.find(step), std::string::npos) << step << " missing from:\n" << hint;
}

// A bootloader that could not be opened keeps the system's reason from the
// bus to the output: after the fixed text in list's lines, as fields of
// list's JSON, and in update's JSON when no device was found.
TEST(OpenFailureOutput, TheSystemsCodeAndTextFollowTheFixedText) {
    const cli::Product product{kReceiverProfile, ReceiverFirmware()};
    const cli::ProgramInfo program = cli::ProgramInfoOf(product);
    EmulatedHidBus bus;
    bus.AddForeign({kBootloaderIds, OpenError(OpenErrorKind::kOther, EIO, "Input/output error")});
    bus.AddForeign({kBootloaderIds, OpenErrorKind::kGone});  // no reason given: the fixed text alone
    cli::ListReport list;
    HidDeviceHandle none;
    DeviceMatch match;
    match.ids = kBootloaderIds;
    EXPECT_FALSE(ScanForDevice(bus, none, match, &list.scan));
    list.exitStatus = 3;

    ::testing::internal::CaptureStdout();
    cli::PrintListText(program, list, false);
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("Could not be opened:\n"
                        "  foreign:0  0079:1836  cannot be opened: Input/output error (code 5)\n"
                        "  foreign:1  0079:1836  removed\n"),
              std::string::npos)
        << text;

    const auto expectFields = [](const nlohmann::json& json) {
        ASSERT_TRUE(json.is_array() && json.size() == 2) << json;
        EXPECT_EQ(json[0], nlohmann::json::parse(R"({"path": "foreign:0", "location": null, "ids": "0079:1836",
            "why": "cannot be opened", "system_code": 5, "system_text": "Input/output error"})"));
        EXPECT_EQ(json[1]["why"], "removed");
        EXPECT_TRUE(json[1]["system_code"].is_null());
        EXPECT_TRUE(json[1]["system_text"].is_null());
    };
    ::testing::internal::CaptureStdout();
    cli::PrintListJson(program, product.package, list, false);
    expectFields(nlohmann::json::parse(::testing::internal::GetCapturedStdout())["unopened"]);

    cli::UpdateReport update{.result = UpdateResult::kNoDevice, .error = "No receiver was found."};
    update.unopened = list.scan.unopened;
    ::testing::internal::CaptureStdout();
    cli::PrintUpdateJson(program, product.package, update);
    expectFields(nlohmann::json::parse(::testing::internal::GetCapturedStdout())["unopened"]);
}

TEST_F(CliTest, UsageErrors) {
    EXPECT_EQ(Run(kGamepad, {"--fault", "write:3"}).status, 2);  // faults need --emulate
    EXPECT_EQ(Run(kGamepad, {"--emulate-app"}).status, 2);       // the gamepad has no application mode
    EXPECT_EQ(Run(kGamepad, {"--emulate", "--device-release", "0x10000"}).status, 2);
    EXPECT_EQ(Run(kGamepad, {"frobnicate"}).status, 2);
    auto version = Run(kGamepad, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("gamepad_updater_cli ", 0), 0u);
}


// Every usage error is one readable line on standard error and, with
// --json, one JSON object on standard output; none reaches a device.
// The reports and string requests of a wire trace file, without comments.
std::vector<std::string> WireLines(const fs::path& trace) {
    std::vector<std::string> lines;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(">", 0) == 0 || line.rfind("<", 0) == 0 || line.rfind("S ", 0) == 0) lines.push_back(line);
    return lines;
}

// Several bootloaders of the product on the emulated bus (a seam of the
// tests' build of the programs): with none chosen the program does not guess; --device
// flashes the chosen one alone, as each device's own trace shows; a path not
// present is no device. The second device holds the release one below the
// first's, so a release can be told from the device it came from.
TEST_F(CliTest, ChoosingAmongSeveralBootloaders) {
    const fs::path traces = m_dir / "devices";
    fs::create_directories(traces);
    setenv("UPDATER_TEST_EMULATED_DEVICES", "2", 1);
    setenv("UPDATER_TEST_EMULATED_TRACES", traces.c_str(), 1);
    struct Unset {
        ~Unset() {
            unsetenv("UPDATER_TEST_EMULATED_DEVICES");
            unsetenv("UPDATER_TEST_EMULATED_TRACES");
        }
    } unset;
    constexpr int kNeither = -1;
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int status;
        int flashed;  // the device updated, or kNeither
        // Each device was sent its identity query and nothing else; the
        // others, but the one flashed, nothing at all.
        std::array<bool, 2> queriedOnly;
        std::string stderrHas;
    } cases[] = {
        {"none chosen", kGamepad, {"--emulate"}, 2, kNeither, {true, true},
         "Several gamepad bootloaders are present; choose the one to update with --device PATH.\n"},
        {"none chosen, waiting", kReceiver, {"--emulate", "--wait", "5", "--json"}, 2, kNeither, {true, true},
         "Several receiver bootloaders are present"},
        {"the second chosen", kGamepad, {"--emulate", "--device", "emulated:1"}, 0, 1, {}, ""},
        {"the first chosen", kReceiver, {"--emulate", "--json", "--device=emulated:0"}, 0, 0, {}, ""},
        {"a path not present", kReceiver, {"--emulate", "--device", "emulated:5"}, 3, kNeither, {},
         "No receiver bootloader was found at emulated:5.\n"},
        {"a path not present, waited for", kGamepad,
         {"--emulate", "--json", "--device", "/dev/hidraw9", "--wait", "0.2"}, 3, kNeither, {},
         "No gamepad bootloader was found at /dev/hidraw9.\n"},
        // The identity check is the same as ever: another product's is left alone.
        {"the chosen one is another product's", kReceiver,
         {"--emulate", "--fault", "identity:0xC2", "--device", "emulated:1"}, 3, kNeither, {false, true},
         "No receiver bootloader was found at emulated:1.\nFound instead, and left alone:\n"
         "  emulated:1: the gamepad's bootloader (identity 0xC2)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(HistoryFile());
        for (const auto& old : fs::directory_iterator(traces)) fs::remove(old.path());
        const std::uint32_t firstRelease = c.program == kReceiver ? kOlderReceiverRelease
                                                                  : testing::GamepadProduct::Package().fileRelease - 1;
        const std::uint32_t releases[] = {firstRelease, firstRelease - 1};
        const fs::path programTrace = m_dir / "program.trace";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--trace", programTrace.string()});
        const RunResult run = Run(Seamed(c.program), args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.stderrHas), std::string::npos) << run.err;

        const auto sent = WireLines(programTrace);
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE("device emulated:" + std::to_string(device));
            const auto seen = WireLines(traces / ("emulated-" + std::to_string(device) + ".trace"));
            if (device == c.flashed) {
                EXPECT_EQ(seen, sent) << "the chosen device saw all the program sent, and only that";
                EXPECT_GT(seen.size(), 100u);
            } else if (c.queriedOnly[device]) {
                ASSERT_EQ(seen.size(), 2u) << "its identity query and the reply";
                EXPECT_EQ(seen[0].rfind("> 00a5e15a1e", 0), 0u) << seen[0];
            } else {
                EXPECT_TRUE(seen.empty()) << seen.size() << " lines, from " << seen.front();
            }
        }
        const bool refused = c.queriedOnly[0] && c.queriedOnly[1];
        if (refused) {
            for (int device = 0; device < 2; ++device)
                EXPECT_NE(run.err.find("  emulated:" + std::to_string(device) + "  usb:0-" + std::to_string(device + 1) +
                                       "  " + FormatRelease(releases[device]) + "\n"),
                          std::string::npos)
                    << run.err;
        }

        const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
        if (json) {
            nlohmann::json out;
            ASSERT_NO_THROW(out = nlohmann::json::parse(run.out)) << run.out;
            EXPECT_EQ(out["exit_status"], c.status);
            if (refused) {
                EXPECT_EQ(out["result"], "device-not-chosen");
                EXPECT_EQ(out["candidates"],
                          nlohmann::json::parse("[{\"path\": \"emulated:0\", \"location\": \"usb:0-1\", \"release\": \"" +
                                                ReleaseText(releases[0]) +
                                                "\"}, {\"path\": \"emulated:1\", \"location\": \"usb:0-2\", \"release\": \"" +
                                                ReleaseText(releases[1]) + "\"}]"));
                EXPECT_NE(out["error"].get<std::string>().find("--device PATH"), std::string::npos);
            } else {
                EXPECT_FALSE(out.contains("candidates")) << out;
            }
            if (c.flashed != kNeither) {
                EXPECT_EQ(out["release_before"], ReleaseText(releases[c.flashed]));
            }
            if (c.status == 3) {
                EXPECT_EQ(out["result"], "no-device");
                EXPECT_NE(out["error"].get<std::string>().find(c.stderrHas.substr(0, c.stderrHas.size() - 1)),
                          std::string::npos);
            }
        }

        // Only an update of a device is remembered, with the path it worked at.
        const auto records = HistoryRecords();
        if (c.flashed == kNeither) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].devicePath, "emulated:" + std::to_string(c.flashed));
            EXPECT_EQ(records[0].device, "usb:0-" + std::to_string(c.flashed + 1));
        }
    }

    // list shows the paths to choose from, each with the release it reported.
    const RunResult list = Run(Seamed(kReceiver), {"list", "--emulate", "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    nlohmann::json listed;
    ASSERT_NO_THROW(listed = nlohmann::json::parse(list.out)) << list.out;
    ASSERT_EQ(listed["bootloaders"].size(), 2u) << list.out;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(listed["bootloaders"][i]["path"], "emulated:" + std::to_string(i));
        EXPECT_EQ(listed["bootloaders"][i]["location"], "usb:0-" + std::to_string(i + 1));
        EXPECT_EQ(listed["bootloaders"][i]["release"], ReleaseText(kOlderReceiverRelease - i));
    }

    // The shipped program reads none of the test environment.
    for (const auto& old : fs::directory_iterator(traces)) fs::remove(old.path());
    const RunResult shipped = Run(kReceiver, {"list", "--emulate", "--json"});
    EXPECT_EQ(shipped.status, 0) << shipped.err;
    EXPECT_EQ(nlohmann::json::parse(shipped.out)["bootloaders"].size(), 1u) << shipped.out;
    EXPECT_TRUE(fs::is_empty(traces)) << "the shipped program wrote the devices' own traces";
}

TEST_F(CliTest, UsageErrorsSayWhyOnceAndInJson) {
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string why;
    } cases[] = {
        {kReceiver, {"--emulate", "--trace", ""}, "--trace '': No such file or directory"},
        {kReceiver, {"--emulate", "--trace", m_dir.string()}, "': Is a directory"},
        {kReceiver, {"--emulate", "--trace", "/nonexistent-folder/trace.txt"}, "': No such file or directory"},
        {kReceiver, {"--wait", "nan"}, "--wait takes seconds from 0 to 86400"},
        {kReceiver, {"--wait", "inf"}, "--wait takes seconds from 0 to 86400"},
        {kReceiver, {"--wait", "-1"}, "--wait takes seconds from 0 to 86400"},
        {kReceiver, {"--wait", "1e17"}, "--wait takes seconds from 0 to 86400"},
        {kGamepad, {"--wait", "86400.5"}, "--wait takes seconds from 0 to 86400"},
        // Plain decimal seconds only: no hex, hex float, exponent or sign.
        {kGamepad, {"--wait", "0x10"}, "--wait takes seconds from 0 to 86400"},
        {kGamepad, {"--wait", "0x1p3"}, "--wait takes seconds from 0 to 86400"},
        {kGamepad, {"--wait", "1e2"}, "--wait takes seconds from 0 to 86400"},
        {kGamepad, {"--wait", "+5"}, "--wait takes seconds from 0 to 86400"},
        {kGamepad, {"--wait", " 5"}, "--wait takes seconds from 0 to 86400"},
        // A named pipe would hold the program at its open until read.
        {kReceiver, {"--emulate", "--trace", fifo.string()}, "': a named pipe; give a regular file or a terminal"},
        {kGamepad, {"--wait", "1", "update", "--wait", "2"}, "--wait is given more than once"},
        {kReceiver, {"--emulate", "--device-release", "0117"},
         "--device-release 0117: write 0x0117 for hex; decimal numbers have no leading zero"},
        {kReceiver, {"--emulate", "--fault", "write:010"}, "--fault write:010: write 0x010 for hex"},
        {kReceiver, {"--emulate", "--fault", "checksum:30"}, "counted from 0: 0 to 29"},
        {kGamepad, {"--emulate", "--fault", "checksum:51"}, "counted from 0: 0 to 50"},
        {kGamepad, {"--emulate", "--fault", "entry:3"}, "KIND is one of write, read, silent, unplug, stall, checksum, identity"},
        {kReceiver, {"--emulate", "--fault", "stall:5"}, "write stall:N:MS"},
        {kReceiver, {"--emulate", "--fault", "stall:5:0"}, "MS is a number of milliseconds from 1 to 600000"},
        {kReceiver, {"--emulate", "--fault", "identity:0xC2", "--fault", "identity:0xBD"}, "identity is given twice"},
        {kReceiver, {"--emulate", "--emulate-app"}, "--emulate and --emulate-app exclude each other"},
        {kReceiver, {"list", "--allow-downgrade"}, "--allow-downgrade applies to update only"},
        {kReceiver, {"--allow-downgrade", "list"}, "--allow-downgrade applies to update only"},
        {kGamepad, {"list", "--wait", "5"}, "--wait applies to update only"},
        {kReceiver, {"list", "--emulate", "--fault", "checksum:1"}, "checksum and entry faults apply to update only"},
        {kGamepad, {"--all", "--device", "emulated:0"},
         "--all updates every device present; --device chooses one: give one or the other"},
        {kGamepad, {"--emulate", "--jobs", "2"}, "--jobs applies to --all only"},
        {kGamepad, {"--all", "--jobs", "0"}, "--jobs takes a number from 1 to 64, not '0'"},
        {kGamepad, {"--all", "--jobs", "65"}, "--jobs takes a number from 1 to 64, not '65'"},
        {kReceiver, {"--all", "--jobs", "2", "update", "--jobs", "3"}, "--jobs is given more than once"},
        {kGamepad, {"--emulate", "--fault", "write:3@emulated:9"}, "DEVICE is an emulated device as list names it"},
        {kGamepad, {"list", "--device", "emulated:0"}, "--device applies to update and history only"},
        {kReceiver, {"--emulate", "--device", ""}, "--device takes a device's NAME"},
        {kReceiver, {"--emulate-app", "--device", "emulated:0"}, "with --emulate-app the receiver runs its firmware"},
        {kGamepad, {"--device", "a", "update", "--device", "b"}, "--device is given more than once"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        auto run = Run(c.program, args);
        SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.args[0] + " " + c.args.back());
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        nlohmann::json json;
        ASSERT_NO_THROW(json = nlohmann::json::parse(run.out)) << run.out;  // one object, nothing else
        EXPECT_EQ(json["exit_status"], 2);
        EXPECT_EQ(json["result"], "usage-error");
        ASSERT_TRUE(json["error"].is_string()) << run.out;
        EXPECT_NE(json["error"].get<std::string>().find(c.why), std::string::npos) << run.out;
    }
}

// A usage error names the program first, says the bounds a value missed and
// the unexpected words as they were written, a bounded list of them however
// many there are, and comes in one write, so that the lines of runs sharing
// a log do not tear. Standard error is a packet socket here: each write the
// program makes arrives as one packet.
TEST_F(CliTest, UsageErrorsAreOneWholeWriteThatSaysTheBounds) {
    std::vector<std::string> manyWords{"--emulate"};
    for (int i = 0; i < 100000; ++i) manyWords.push_back("w" + std::to_string(i));
    const std::string help = "\nRun with --help for more information.\n";
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string error;  // the JSON error; standard error is the program's name, it, and the help hint
    } cases[] = {
        {kReceiver, {"history", "--limit", "4294967296"}, "--limit takes a number from 1 to 4294967295, not '4294967296'"},
        {kGamepad, {"history", "--limit", "0"}, "--limit takes a number from 1 to 4294967295, not '0'"},
        {kReceiver, {"--emulate", "foo", "bar"}, "The following arguments were not expected: foo bar"},
        {kGamepad, {"foo"}, "The following argument was not expected: foo"},
        {kGamepad, {"list", "--emulate", "one", "two", "three"},
         "The following arguments were not expected: one two three"},
        {kReceiver, {"--emulate", "a", "b", "c", "d"}, "The following arguments were not expected: a b and 2 more"},
        {kReceiver, manyWords, "The following arguments were not expected: w0 w1 and 99,998 more"},
        {kGamepad, {"--wait"}, "--wait: 1 required SECONDS missing"},
        {kReceiver, {"--emulate", "--emulate-app"}, "--emulate and --emulate-app exclude each other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.args[0] + " ... " + c.args.back());
        const std::string name = fs::path(c.program).filename().string();
        for (const bool json : {false, true}) {
            std::vector<std::string> args = c.args;
            if (json) args.insert(args.begin(), "--json");
            std::vector<std::string> writes;
            const RunResult run = RunCountingErrorWrites(c.program, args, writes);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(writes, std::vector<std::string>{name + ": " + c.error + help});
            if (!json) {
                EXPECT_EQ(run.out, "");
                continue;
            }
            nlohmann::json object;
            ASSERT_NO_THROW(object = nlohmann::json::parse(run.out)) << run.out;
            EXPECT_EQ(object["error"], c.error);
        }
    }
}

// Whatever a run says on standard error, each line comes in one write:
// a failure's message, its place and advice, the progress, the notes.
TEST_F(CliTest, EveryLineOnStandardErrorIsOneWholeWrite) {
    const std::vector<std::vector<std::string>> runs = {
        {"--emulate", "--fault", "write:300", "--fault", "write:9999"},
        {"--emulate", "--fault", "checksum:7"},
        {"--emulate-app", "--fault", "entry:99"},
        {"--emulate", "--device-release", "0xFFFF"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> writes;
        const RunResult run = RunCountingErrorWrites(kReceiver, args, writes);
        EXPECT_NE(run.status, 0);
        ASSERT_FALSE(writes.empty());
        for (const auto& write : writes) {
            EXPECT_EQ(write.find('\n'), write.size() - 1) << "not one whole line: " << write;
        }
    }
}

// An option's value is never a word that looks like an option or names a
// command: that is a usage error saying so, and nothing is created or run.
// With `=` the value is the user's own. After `--` nothing is an option.
TEST_F(CliTest, AnOptionTakesNoOptionOrCommandAsItsValue) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string said;      // on standard error
        bool json;             // one JSON object on standard output; else nothing there (status 2)
        std::string file;      // in the run's folder: a trace file made when status is 0, none otherwise
    } cases[] = {
        {kReceiver, {"--emulate", "--trace", "list"}, 2, "'list' is a command (write --trace=./list to mean the file)",
         false, "list"},
        {kReceiver, {"--emulate", "--trace", "update", "--json"}, 2, "'update' is a command", true, "update"},
        {kReceiver, {"--emulate", "--trace", "--json"}, 2, "--trace takes FILE; '--json' looks like an option", true,
         "--json"},
        {kGamepad, {"list", "--emulate", "--trace", "--all"}, 2, "'--all' looks like an option", false, "--all"},
        {kGamepad, {"--emulate", "--wait", "--json"}, 2, "--wait takes SECONDS; '--json' looks like an option", true,
         ""},
        {kGamepad, {"--emulate", "--fault", "--json"}, 2, "--fault takes KIND:N; '--json' looks like an option", true,
         ""},
        {kGamepad, {"--emulate", "--device-release", "--allow-downgrade"}, 2, "'--allow-downgrade' looks like an option",
         false, ""},
        {kReceiver, {"--emulate", "--trace", "--"}, 2, "'--' looks like an option", false, "--"},
        {kReceiver, {"--emulate", "--", "--json"}, 2, "not expected: -- --json", false, ""},
        {kReceiver, {"--emulate", "--trace=list"}, 0, "", false, "list"},
        {kReceiver, {"--emulate", "--trace", "./list"}, 0, "", false, "list"},
        {kReceiver, {"--emulate", "--trace=--json"}, 0, "", false, "--json"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& arg : c.args) line += " " + arg;
        SCOPED_TRACE(fs::path(c.program).filename().string() + line);
        if (!c.file.empty()) fs::remove(m_dir / c.file);
        auto run = Run(c.program, c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        if (c.json) {
            nlohmann::json json;
            ASSERT_NO_THROW(json = nlohmann::json::parse(run.out)) << run.out;
            EXPECT_EQ(json["result"], "usage-error");
            EXPECT_NE(json["error"].get<std::string>().find(c.said), std::string::npos) << run.out;
        } else if (c.status == 2) {
            EXPECT_EQ(run.out, "");
        }
        if (!c.file.empty()) {
            EXPECT_EQ(fs::exists(m_dir / c.file), c.status == 0);
        }
    }
}

// A standard stream closed by the caller is not taken by a file the program
// opens: the trace holds trace lines only, and what the open streams get is
// still there.
TEST_F(CliTest, ClosedStandardStreamsAreNotTakenByTheTrace) {
    const struct {
        std::vector<int> closed;
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string out;  // expected on standard output, when it is open
        std::string err;  // expected on standard error, when it is open
    } cases[] = {
        {{STDOUT_FILENO}, kReceiver, {"--json"}, 0, "", ""},
        {{STDOUT_FILENO}, kGamepad, {"list", "--json"}, 0, "", ""},
        {{STDERR_FILENO}, kReceiver, {"--fault", "checksum:3", "--fault", "write:9999"}, 1, "installing", ""},
        {{STDIN_FILENO, STDOUT_FILENO}, kGamepad, {"--json", "--fault", "write:3"}, 1, "", "Device Rom Erase error!"},
        {{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}, kReceiver, {"--json", "--fault", "read:99999"}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.args[0] + " closed: " +
                     std::to_string(c.closed.size()));
        const auto trace = m_dir / "trace.txt";
        std::vector<std::string> args{"--emulate", "--trace", trace.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = Wait(Start(c.program, args, -1, c.closed));
        EXPECT_EQ(run.status, c.status) << run.err;
        std::ifstream in(trace);
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line); ++lines) EXPECT_TRUE(IsTraceLine(line)) << line;
        EXPECT_GE(lines, 2u);  // at least the identity query and its reply
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

// --help and --version do nothing but print: text that can't be written
// fails them, and says so.
TEST_F(CliTest, HelpAndVersionThatCannotBeWrittenFail) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                                 std::vector<std::string>{"--help"},
                                                 std::vector<std::string>{"list", "--help"}}) {
        SCOPED_TRACE(args.back());
        const int full = open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        auto run = Wait(Start(kGamepad, args, full));
        close(full);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "gamepad_updater_cli: the text could not be written to standard output: No space left on "
                           "device\n");
    }
}

// Whatever the outcome, --json prints one object whose error is set
// exactly when the exit status is not 0.
TEST_F(CliTest, JsonErrorIsSetExactlyWhenTheRunFailed) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {kReceiver, {"--emulate"}, 0},
        {kGamepad, {"--emulate", "list"}, 0},
        {kGamepad, {"--emulate", "--fault", "write:40"}, 1},
        {kReceiver, {"--emulate", "--device-release", ReleaseText(kNewerReceiverRelease)}, 4},
        {kGamepad, {}, 3},        // no device through the system's HID stack
        {kReceiver, {"list"}, 3},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        auto run = Run(c.program, args);
        SCOPED_TRACE(fs::path(c.program).filename().string() + " " + (c.args.empty() ? "" : c.args.back()));
        ASSERT_EQ(run.status, c.status) << run.err;
        nlohmann::json json;
        ASSERT_NO_THROW(json = nlohmann::json::parse(run.out)) << run.out;
        EXPECT_EQ(json["exit_status"], c.status);
        EXPECT_EQ(json["error"].is_null(), c.status == 0) << run.out;
        EXPECT_EQ(json["error"].is_string(), c.status != 0) << run.out;
        if (json["command"] == "update") ExpectEveryUpdateField(json);
    }
}

// Each program and command documents what it takes, and only that.
TEST_F(CliTest, HelpShowsWhatEachProgramAndCommandTakes) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    } cases[] = {
        {kReceiver, {"--help"}, {"entry:N", "  6  the bootloader did not appear", "0 to 29", "stall:N:MS"}, {}},
        {kGamepad, {"--help"}, {"stall:N:MS", "0 to 50", "  5  "}, {"entry:N", "  6  ", "--emulate-app"}},
        {kReceiver,
         {"update", "--help"},
         {"--allow-downgrade", "--wait SECONDS", "--json", "--trace FILE", "--emulate-app", "--fault KIND:N", "entry:N",
          "  4  ", "--all ", "--jobs N"},
         {"Also show every HID interface"}},
        {kReceiver,
         {"list", "--help"},
         {"--all ", "--json", "--trace FILE", "--emulate-app", "--fault KIND:N", "identity:BYTE"},
         {"--allow-downgrade", "--wait", "checksum:B", "entry:N", "  1  ", "  4  "}},
        {kGamepad, {"list", "--help"}, {"--all ", "--fault KIND:N"}, {"--allow-downgrade", "--wait", "--emulate-app"}},
    };
    for (const auto& c : cases) {
        auto run = Run(c.program, c.args);
        SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.args[0]);
        EXPECT_EQ(run.status, 0);
        for (const auto& text : c.shown) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        for (const auto& text : c.absent) EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

// A fault that never fired is named after the run; the exit status stays
// the run's own.
TEST_F(CliTest, FaultsThatDidNotFireAreNamedAfterTheRun) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string notes;
    } cases[] = {
        {kReceiver, {"--fault", "write:30", "--fault", "write:9999"}, 1,
         "Note: --fault write:9999 did not fire in this run.\n"},
        {kGamepad, {"--fault", "read:99999", "--fault", "stall:99999:5", "--fault", "checksum:50"}, 1,
         "Note: --fault read:99999 did not fire in this run.\nNote: --fault stall:99999:5 did not fire in this run.\n"},
        {kGamepad, {"--fault", "unplug:5000"}, 0, "Note: --fault unplug:5000 did not fire in this run.\n"},
        {kReceiver, {"list", "--fault", "silent:1", "--fault", "write:3"}, 3,
         "Note: --fault write:3 did not fire in this run.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--emulate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = Run(c.program, args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_GE(run.err.size(), c.notes.size());
        EXPECT_EQ(run.err.substr(run.err.size() - c.notes.size()), c.notes) << run.err;
        EXPECT_EQ(run.err.find("Note: --fault", 0), run.err.size() - c.notes.size()) << run.err;
    }
}

TEST_F(CliTest, ATraceThatCannotBeWrittenIsToldAtTheEnd) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto run = Run(kReceiver, {"--emulate", "--trace", "/dev/full"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(ExpectedSuccess<testing::ReceiverProduct>()), std::string::npos) << run.out;
    EXPECT_EQ(WithoutProgress(run.err),
              "receiver_updater_cli: the trace file could not be written: No space left on device\n");
}

// A run killed while the device stalls leaves every line it traced, whole.
TEST_F(CliTest, AnInterruptedRunLeavesWholeTraceLines) {
    const auto trace = m_dir / "trace.txt";
    const pid_t pid = Start(kGamepad, {"--emulate", "--trace", trace.string(), "--fault", "stall:300:20000"});
    ASSERT_GT(pid, 0);
    auto outputReports = [&] {
        std::ifstream in(trace);
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) count += line.rfind("> ", 0) == 0;
        return count;
    };
    // Real time: the program runs until the device holds report 300 back.
    for (int i = 0; i < 1000 && outputReports() < 299; ++i) usleep(10'000);
    const std::string text = ReadFile(trace);
    kill(pid, SIGKILL);
    auto run = Wait(pid);
    EXPECT_EQ(run.status, -1) << "killed";

    EXPECT_EQ(outputReports(), 299u);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(IsTraceLine(line)) << line;
    EXPECT_EQ(ReadFile(trace), text);
}

// A reader that has gone away: the update still runs to its finish command
// and ends with its own status; the lost output is told on standard error.
TEST_F(CliTest, AClosedOutputPipeDoesNotEndTheUpdate) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const auto trace = m_dir / "trace.txt";
    const pid_t pid = Start(kGamepad, {"--emulate", "--trace", trace.string()}, fds[1]);
    close(fds[1]);
    auto run = Wait(pid);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("gamepad_updater_cli: some output to standard output was lost"), std::string::npos)
        << run.err;

    std::ifstream in(trace);
    std::string lastOutput;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("> ", 0) == 0) lastOutput = line;
    HidReport finish{};
    SetCommandHeader(finish, CMD_FINISH);
    const std::size_t header = 2 * (kCmdOpcodeOffset + 1);
    EXPECT_EQ(lastOutput.substr(2, header), HexReport(finish).substr(0, header)) << lastOutput;
}

// What a run says when something was not as it should be: each case the
// smallest run that shows it.
TEST_F(CliTest, ResultsTellOnlyWhatWasSeen) {
    const struct {
        std::string program;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> said;     // on standard output and error together
        std::vector<std::string> notSaid;
    } cases[] = {
        // The release read back after flashing was lost: verified, but no release claimed.
        {kReceiver, {"--fault", "read:94"}, 0, {"Update and Verify OK!\nCheckSum:0x", "The release could not be read back."},
         {"Release:0x"}},
        // The finish command could not be sent.
        {kReceiver, {"--fault", "write:591"}, 0, {"Update and Verify OK!", "unplug it and plug it in again"}, {}},
        {kReceiver, {"--fault", "unplug:591"}, 0, {"unplug it and plug it in again"}, {}},
        // A reply that came late is not taken for the next one.
        {kGamepad, {"--fault", "read:3"}, 0, {"Update and Verify OK!"}, {"Checksum error!"}},
        // The other product's bootloader, or one that does not answer, is named, not "nothing found".
        {kGamepad, {"--fault", "identity:0xBD"}, 3, {"the receiver's bootloader (identity 0xBD)"}, {"Connect the"}},
        {kGamepad, {"--fault", "silent:1"}, 3,
         {"a bootloader that did not answer (report 1: the device's reply did not come in time)"}, {}},
        // Unplugged during the update.
        {kGamepad, {"--fault", "unplug:40"}, 1, {"The device was removed during the update."}, {}},
        // An update is announced only once it goes ahead.
        {kReceiver, {"--device-release", ReleaseText(kNewerReceiverRelease)}, 4, {"Can't be Updated!"}, {"installing"}},
        {kReceiver, {"--device-release", ReleaseText(kNewerReceiverRelease), "--allow-downgrade"}, 0,
         {"; installing V"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--emulate"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        auto run = Run(c.program, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string all = run.out + run.err;
        for (const auto& text : c.said) EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
        for (const auto& text : c.notSaid) EXPECT_EQ(all.find(text), std::string::npos) << text << "\n" << all;
    }
    auto json = Run(kReceiver, {"--emulate", "--json", "--fault", "read:94", "--fault", "write:591"});
    ASSERT_EQ(json.status, 0);
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_TRUE(object["release_after"].is_null());
    EXPECT_EQ(object["release_after_note"], "The release could not be read back.");
    EXPECT_EQ(object["finish_sent"], false);
}

// A build with sample firmware changes no real device: a receiver running
// its firmware is not asked into its bootloader, a bootloader is not erased.
TEST_F(CliTest, SampleFirmwareChangesNoRealDevice) {
    if (ReceiverFirmware().MayChange(false)) GTEST_SKIP() << "this build may change real devices";
    setenv("UPDATER_TEST_EMULATED_LOOKS_REAL", "1", 1);
    for (const char* mode : {"--emulate-app", "--emulate"}) {
        SCOPED_TRACE(mode);
        const auto trace = m_dir / "trace.txt";
        auto run = Run(Seamed(kReceiver), {mode, "--trace", trace.string()});
        EXPECT_EQ(run.status, 5) << run.err;
        EXPECT_NE(run.err.find("your device was not changed"), std::string::npos) << run.err;
        const std::string text = ReadFile(trace);
        EXPECT_EQ(text.find("S "), std::string::npos) << "an entry request went out";
        EXPECT_EQ(text.find("> 00a5e3"), std::string::npos) << "an erase went out";
    }
    unsetenv("UPDATER_TEST_EMULATED_LOOKS_REAL");
}

// Interruptions. The device stalls at report 300 so that a signal lands
// during flashing, not by luck of timing; for less than the write's time
// limit, so that the report is then taken.
class CliSignalTest : public CliTest {
protected:
    // Until the program's standard error holds `text`, bounded as a guard
    // against a hang: a second signal sent before the first is taken would
    // be one with it, so the next waits for the program's word on the first.
    bool ErrSays(const std::string& text) {
        for (int i = 0; i < 1000; ++i) {
            if (ReadFile(m_dir / "err").find(text) != std::string::npos) return true;
            usleep(10'000);
        }
        return false;
    }
    static constexpr const char* kFirstTaken = "Interrupted: the update is finishing first";
    std::size_t OutputReports(const fs::path& trace) { return TraceLinesStartingWith(trace, "> "); }
    std::string LastOutput(const fs::path& trace) {
        std::ifstream in(trace);
        std::string last;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("> ", 0) == 0) last = line;
        return last;
    }
};

TEST_F(CliSignalTest, DuringFlashingTheFirstSignalFinishesTheUpdateAndTheSecondStopsIt) {
    const struct {
        int signal;
        int count;
        bool json;
        int status;
        const char* said;
    } cases[] = {
        {SIGINT, 1, false, 0, "the update is finishing first"},
        {SIGTERM, 1, true, 0, "the update is finishing first"},
        {SIGTERM, 2, false, 143, "The device stays in its bootloader; unplug it, plug it in again and run the update again."},
        {SIGINT, 2, true, 130, "stopping before the next report"},
        {SIGHUP, 2, false, 129, "stopping before the next report"},
        {SIGQUIT, 1, false, 0, "the update is finishing first"},
        {SIGQUIT, 2, true, 131, "stopping before the next report"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " x" + std::to_string(c.count) + (c.json ? " json" : ""));
        const auto trace = m_dir / "trace.txt";
        fs::remove(trace);
        std::vector<std::string> args{"--emulate", "--trace", trace.string(), "--fault", "stall:300:900"};
        if (c.json) args.push_back("--json");
        const pid_t pid = Start(kGamepad, args);
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 1000 && OutputReports(trace) < 299; ++i) usleep(10'000);
        ASSERT_EQ(OutputReports(trace), 299u);
        for (int i = 0; i < c.count; ++i) {
            if (i > 0) {
                ASSERT_TRUE(ErrSays(kFirstTaken));
            }
            kill(pid, c.signal);
        }
        auto run = Wait(pid);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        HidReport finish{};
        SetCommandHeader(finish, CMD_FINISH);
        const bool finished = LastOutput(trace).substr(2, 10) == HexReport(finish).substr(0, 10);
        EXPECT_EQ(finished, c.count == 1);
        if (c.count == 2) {
            EXPECT_EQ(OutputReports(trace), 300u);  // nothing after the stalled report
        }
        if (c.json) {
            const auto object = nlohmann::json::parse(run.out);  // exactly one object
            EXPECT_EQ(object["exit_status"], c.status);
            EXPECT_EQ(object["error"].is_null(), c.status == 0);
        }
        const auto history = HistoryRecords();
        ASSERT_FALSE(history.empty());
        EXPECT_TRUE(history.back().interrupted);
        EXPECT_EQ(history.back().result, c.count == 1 ? "verified" : "interrupted");
        EXPECT_EQ(history.back().finishSent, c.count == 1);
    }
}

// Before flashing, a signal ends the program at once. Its JSON is the
// update's whole object: the release is told once the bootloader has
// answered (the device then holds back the update's own release query).
TEST_F(CliSignalTest, BeforeFlashingASignalEndsTheProgramAtOnce) {
    const std::uint32_t older = testing::GamepadProduct::Package().fileRelease - 1;  // the emulated default
    const struct {
        int signal;
        bool json;
        // identity: the other product's bootloader, so the program waits for
        // its own; the wait runs in the emulated device's time, so the device
        // then holds every report (each for the write's time limit) for the
        // signal to land in it. stall alone: the release query is held after
        // the first query has answered.
        const char* identity;
        int status;
        std::optional<std::uint32_t> releaseBefore;
    } cases[] = {
        {SIGINT, false, "identity:0xBD", 130, std::nullopt},
        {SIGINT, true, "identity:0xBD", 130, std::nullopt},
        {SIGQUIT, true, "identity:0xBD", 131, std::nullopt},
        {SIGTERM, true, nullptr, 143, older},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + (c.identity ? c.identity : "") + (c.json ? " json" : ""));
        const auto trace = m_dir / "trace.txt";
        fs::remove(trace);
        std::vector<std::string> args{"--emulate", "--wait", "60", "--trace", trace.string(), "--fault", "stall:2:20000"};
        if (c.identity) args.insert(args.end(), {"--fault", c.identity});
        if (c.json) args.push_back("--json");
        const pid_t pid = Start(kGamepad, args);
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 500 && ReadFile(m_dir / "err").find("Waiting up to") == std::string::npos &&
                        TraceLinesStartingWith(trace, "< ") == 0;
             ++i)
            usleep(10'000);
        usleep(100'000);
        kill(pid, c.signal);
        auto run = Wait(pid);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find("the device was not changed"), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(trace).find("> 00a5e3"), std::string::npos) << "an erase went out";
        if (c.json) {
            nlohmann::json json;
            ASSERT_NO_THROW(json = nlohmann::json::parse(run.out)) << run.out;
            EXPECT_EQ(json["result"], "interrupted");
            EXPECT_EQ(json["exit_status"], c.status);
            ExpectEveryUpdateField(json);
            if (c.releaseBefore) {
                EXPECT_EQ(json["release_before"], ReleaseText(*c.releaseBefore)) << run.out;
            } else {
                EXPECT_TRUE(json["release_before"].is_null()) << run.out;
            }
            EXPECT_EQ(json["file_release"], ReleaseText(testing::GamepadProduct::Package().fileRelease));
            EXPECT_EQ(json["finish_sent"], false);
            EXPECT_EQ(json["blocks_verified"], false);
            EXPECT_EQ(json["entered_bootloader"], false);
        }
        // Recorded once the bootloader had answered; a run that waited for it, not.
        const auto history = HistoryRecords();
        ASSERT_EQ(history.size(), c.releaseBefore ? 1u : 0u);
        if (c.releaseBefore) {
            EXPECT_EQ(history.back().result, "interrupted");
            EXPECT_TRUE(history.back().interrupted);
            EXPECT_EQ(history.back().releaseBefore, c.releaseBefore);
            EXPECT_FALSE(history.back().finishSent);
            fs::remove(HistoryFile());
        }
    }
}


// "identity:0xBD", the fault that makes the emulated bootloader answer as
// the product with `identity`.
std::string IdentityFault(std::uint8_t identity) {
    char text[24];
    std::snprintf(text, sizeof text, "identity:0x%02X", static_cast<unsigned>(identity));
    return text;
}

// What the run tells about a device it asked into its bootloader: its state
// and how to get it back, in words and as `entered_bootloader`.
TEST_F(CliTest, EveryEntryRequestStateIsToldTruthfully) {
    const std::string gamepadIdentity = IdentityFault(testing::GamepadProduct::kIdentityByte);
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int status;
        bool entered;
        std::vector<std::string> said;  // on standard error
        std::vector<std::string> notSaid;
    } cases[] = {
        {"switched and updated", kReceiver, {"--emulate-app"}, 0, true, {}, {"unplug"}},
        {"switched, then a newer release refused", kReceiver,
         {"--emulate-app", "--device-release", ReleaseText(kNewerReceiverRelease)}, 4, true,
         {"--allow-downgrade", "restarted into its bootloader for this update and stays there",
          "unplug it and plug it in again"},
         {}},
        {"its first request ignored: the fault fired", kReceiver, {"--emulate-app", "--fault", "entry:5"}, 6, true,
         {"the bootloader did not appear", "plug it in again"}, {"did not fire"}},
        {"the other product's bootloader answered instead", kReceiver,
         {"--emulate-app", "--fault", gamepadIdentity}, 6, true,
         {"another bootloader answered", "Found instead, and left alone:", "the gamepad's bootloader (identity"},
         {"did not appear"}},
        {"already in its bootloader", kReceiver, {"--emulate", "--device-release", ReleaseText(kNewerReceiverRelease)},
         4, false, {"--allow-downgrade"}, {"stays there"}},
        {"a gamepad is never switched", kGamepad, {"--emulate"}, 0, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back("--json");
        auto run = Run(c.program, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const auto& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
        for (const auto& text : c.notSaid) EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\n" << run.err;
        const auto object = nlohmann::json::parse(run.out);
        EXPECT_EQ(object["entered_bootloader"], c.entered);
        EXPECT_EQ(object["exit_status"], c.status);
    }
}

// The release query after every block was verified: a lost reply still
// verifies; a write of it that failed, or never completed, keeps its message
// and status, but says the image is whole and how to start it.
TEST_F(CliTest, TheReleaseReadBackAfterEveryBlockWasVerified) {
    const struct {
        const char* fault;
        int status;
        bool blocksVerified;
        bool finishSent;
        std::vector<std::string> said;
        std::vector<std::string> notSaid;
    } cases[] = {
        {"read:94", 0, true, true, {"Update and Verify OK!", "The release could not be read back."},
         {"Firmware version error!"}},
        {"write:590", 1, true, false,
         {"Firmware version error!", "Every block was verified", "did not take the release query",
          "Unplug it and plug it in again", "run the update again only if it stays in its bootloader"},
         {"The update did not complete"}},
        {"stall:590:600000", 1, true, false,
         {"Firmware version error!", "Every block was verified", "run the update again only if it stays"}, {}},
        {"checksum:3", 1, false, false, {"Checksum error!", "The update did not complete"}, {"Every block"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        auto run = Run(kReceiver, {"--emulate", "--fault", c.fault});
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string all = run.out + run.err;
        for (const auto& text : c.said) EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
        for (const auto& text : c.notSaid) EXPECT_EQ(all.find(text), std::string::npos) << text << "\n" << all;
        run = Run(kReceiver, {"--emulate", "--json", "--fault", c.fault});
        const auto object = nlohmann::json::parse(run.out);
        EXPECT_EQ(object["blocks_verified"], c.blocksVerified);
        EXPECT_EQ(object["finish_sent"], c.finishSent);
        EXPECT_EQ(object["exit_status"], c.status);
    }
}

// `list` names the bootloaders that are not this product's, as `update`
// does, in its text and in its JSON, and why one did not answer.
TEST_F(CliTest, ListNamesWhatItFoundInstead) {
    const std::string receiverIdentity = IdentityFault(testing::ReceiverProduct::kIdentityByte);
    auto cause = [](const char* direction, const char* kind) {
        return nlohmann::json{{"report", 1},          {"direction", direction}, {"kind", kind},
                              {"system_code", nullptr}, {"system_error", nullptr}};
    };
    const nlohmann::json timedOutReply = cause("read", "timed out");
    const nlohmann::json ioReply = cause("read", "I/O");
    const nlohmann::json ioWrite = cause("write", "I/O");
    const struct {
        std::string program;
        std::string fault;  // empty: none
        int status;
        std::string said;
        nlohmann::json others;
    } cases[] = {
        {kGamepad, receiverIdentity, 3, "Found instead, and left alone:\n  emulated:0: the receiver's bootloader",
         {{{"path", "emulated:0"}, {"identity", receiverIdentity.substr(9)}, {"product", "receiver"}, {"cause", nullptr}}}},
        // One that did not answer says why: which report, which half of the exchange, what went wrong.
        {kGamepad, "silent:1", 3,
         "Found instead, and left alone:\n  emulated:0: a bootloader that did not answer "
         "(report 1: the device's reply did not come in time)\n",
         {{{"path", "emulated:0"}, {"identity", nullptr}, {"product", nullptr}, {"cause", timedOutReply}}}},
        {kReceiver, "read:1", 3,
         "  emulated:0: a bootloader that did not answer (report 1: the reply could not be read)\n",
         {{{"path", "emulated:0"}, {"identity", nullptr}, {"product", nullptr}, {"cause", ioReply}}}},
        {kReceiver, "write:1", 3,
         "  emulated:0: a bootloader that did not answer (report 1: the report could not be sent)\n",
         {{{"path", "emulated:0"}, {"identity", nullptr}, {"product", nullptr}, {"cause", ioWrite}}}},
        {kReceiver, "identity:0x42", 3, "a bootloader of another product (identity 0x42)",
         {{{"path", "emulated:0"}, {"identity", "0x42"}, {"product", nullptr}, {"cause", nullptr}}}},
        {kReceiver, "", 0, "receiver bootloaders:", nlohmann::json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        std::vector<std::string> args{"list", "--emulate"};
        if (!c.fault.empty()) args.insert(args.end(), {"--fault", c.fault});
        auto text = Run(c.program, args);
        EXPECT_EQ(text.status, c.status) << text.err;
        EXPECT_NE(text.out.find(c.said), std::string::npos) << text.out;
        args.push_back("--json");
        auto json = Run(c.program, args);
        EXPECT_EQ(json.status, c.status) << json.err;
        EXPECT_EQ(nlohmann::json::parse(json.out)["other_bootloaders"], c.others) << json.out;
    }
}

// A receiver interrupted after its entry request is in its bootloader, not
// "unchanged": the run says so, and how to get it back.
TEST_F(CliSignalTest, AnInterruptionAfterTheEntryRequestSaysTheReceiverIsInItsBootloader) {
    const auto trace = m_dir / "trace.txt";
    // The bootloader holds back its first report (each try for the write's
    // time limit): the wait for it runs in the emulated device's time, and
    // would otherwise be over at once.
    const pid_t pid = Start(kReceiver, {"--emulate-app", "--json", "--trace", trace.string(), "--fault", "stall:1:20000"});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && TraceLinesStartingWith(trace, "S ") < 5; ++i) usleep(5'000);
    ASSERT_EQ(TraceLinesStartingWith(trace, "S "), 5u);
    kill(pid, SIGTERM);
    auto run = Wait(pid);
    EXPECT_EQ(run.status, 143) << run.err;
    EXPECT_NE(run.err.find("was asked to restart into its bootloader and stays there: unplug it and plug it in again"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("the device was not changed"), std::string::npos) << run.err;
    const auto object = nlohmann::json::parse(run.out);
    EXPECT_EQ(object["result"], "interrupted");
    EXPECT_EQ(object["entered_bootloader"], true);
    EXPECT_EQ(object["blocks_verified"], false);
    EXPECT_EQ(OutputReports(trace), 0u) << "nothing went to the bootloader";
}

// A device that stops taking reports for ten minutes: the stalled write
// fails after its time limit, so the interruptions given meanwhile are not
// held up by it, and nothing goes out after it.
TEST_F(CliSignalTest, AWriteTheDeviceNeverTakesFailsAfterItsTimeLimit) {
    const auto trace = m_dir / "trace.txt";
    const pid_t pid = Start(kGamepad, {"--emulate", "--trace", trace.string(), "--fault", "stall:300:600000"});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && OutputReports(trace) < 299; ++i) usleep(10'000);
    ASSERT_EQ(OutputReports(trace), 299u);
    kill(pid, SIGINT);
    ASSERT_TRUE(ErrSays(kFirstTaken));
    kill(pid, SIGINT);
    // A watchdog, not a speed goal: without the limit the run would last the stall.
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 600 && ended == 0; ++i) {
        ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0) usleep(100'000);
    }
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the run waited for the stalled write";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = ReadFile(m_dir / "err");
    EXPECT_NE(err.find("Interrupted again: stopping before the next report."), std::string::npos) << err;
    EXPECT_NE(err.find("Device Rom Update error!"), std::string::npos) << err;
    EXPECT_NE(err.find("The device stays in its bootloader; unplug it, plug it in again and run the update again."), std::string::npos) << err;
    std::ifstream in(trace);
    std::vector<std::string> writes;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(">", 0) == 0) writes.push_back(line);
    ASSERT_EQ(writes.size(), 300u) << "nothing after the write that timed out";
    EXPECT_EQ(writes.back().rfind(">! ", 0), 0u) << "the stalled write failed";
}


// The update history as `history` shows it: this product's records, oldest
// first, whatever else the file holds.
TEST_F(CliTest, HistoryShowsThisProductsRecords) {
    auto record = [](const char* product, const char* result, std::int64_t durationMs) {
        UpdateRecord r;
        r.time = "2026-12-15T21:32:2" + std::to_string(durationMs % 10) + ".000Z";
        r.program = std::string(product) + "_updater_cli";
        r.version = "0.1.0";
        r.product = product;
        r.devicePath = "/dev/hidraw" + std::to_string(durationMs);
        r.releaseBefore = 0x0115;
        r.releasePackaged = 0x0116;
        r.result = result;
        r.durationMs = durationMs;
        return r;
    };
    fs::create_directories(HistoryFile().parent_path());
    std::ofstream(HistoryFile()) << RecordLine(record("receiver", "verified", 1)) << "{\"format\": 99}\n"
                                 << RecordLine(record("gamepad", "verified", 2)) << "not a record\n"
                                 << RecordLine(record("receiver", "failed", 3))
                                 << RecordLine(record("receiver", "downgrade-refused", 4));

    // The file is read from its end as far as the records shown: the lines
    // skipped are those met on the way.
    const struct {
        std::vector<std::string> args;
        std::vector<std::int64_t> shown;  // the records' durations, in order
        int skipped;
    } cases[]{
        {{"history"}, {1, 3, 4}, 2},
        {{"history", "--limit", "2"}, {3, 4}, 0},
        {{"history", "--limit", "9"}, {1, 3, 4}, 2},
        {{"history", "--limit", "1", "--json"}, {4}, 0},
        {{"history", "--json"}, {1, 3, 4}, 2},
    };
    for (const auto& c : cases) {
        const std::string shown = ::testing::PrintToString(c.args);
        const RunResult r = Run(kReceiver, c.args);
        EXPECT_EQ(r.status, 0) << shown << r.err;
        EXPECT_EQ(r.err.find("2 lines of " + HistoryFile().string() + " could not be read as a record") !=
                      std::string::npos,
                  c.skipped == 2)
            << shown << r.err;
        std::vector<std::int64_t> durations;
        if (std::find(c.args.begin(), c.args.end(), "--json") != c.args.end()) {
            const auto json = nlohmann::json::parse(r.out);
            EXPECT_EQ(json["command"], "history");
            EXPECT_EQ(json["product"], "receiver");
            EXPECT_EQ(json["exit_status"], 0);
            EXPECT_TRUE(json["error"].is_null());
            EXPECT_EQ(json["skipped"], c.skipped);
            for (const auto& entry : json["entries"]) {
                EXPECT_EQ(entry["product"], "receiver") << shown;
                durations.push_back(entry["duration_ms"]);
            }
        } else {
            for (std::int64_t d = 1; d <= 4; ++d)
                if (r.out.find("/dev/hidraw" + std::to_string(d)) != std::string::npos) durations.push_back(d);
            EXPECT_NE(r.out.find("failed"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("0x0115"), std::string::npos) << r.out;
        }
        EXPECT_EQ(durations, c.shown) << shown << r.out;
    }

    const RunResult gamepad = Run(kGamepad, {"history"});
    EXPECT_EQ(gamepad.status, 0);
    EXPECT_NE(gamepad.out.find("/dev/hidraw2"), std::string::npos) << gamepad.out;
    EXPECT_EQ(gamepad.out.find("/dev/hidraw1"), std::string::npos) << gamepad.out;
}

// A failure's system reason reads the same in the table whether the record
// keeps the code apart (this program's) or in its words (an earlier one's);
// the JSON gives each record's fields as they are.
TEST_F(CliTest, HistoryShowsTheSystemsReasonOfNewAndOldRecordsAlike) {
    UpdateRecord failed;
    failed.time = "2026-12-15T21:32:28.000Z";
    failed.program = "receiver_updater_cli";
    failed.version = "0.1.0";
    failed.product = "receiver";
    failed.devicePath = "/dev/hidraw1";
    failed.releaseBefore = 0x0115;
    failed.releasePackaged = 0x0116;
    failed.result = "failed";
    failed.failedStep = "checksum-read";
    failed.detail = FailureDetail{.step = "checksum-read",
                                  .report = 38,
                                  .block = 0,
                                  .dataReport = std::nullopt,
                                  .direction = "read",
                                  .kind = "timed out",
                                  .systemCode = 110,
                                  .systemError = "Connection timed out"};
    nlohmann::json old = nlohmann::json::parse(RecordLine(failed));
    old["device_path"] = "/dev/hidraw2";
    old["detail"] = {{"step", "checksum-read"}, {"report", 38}, {"block", 0}, {"kind", "timed out"},
                     {"system_error", "Connection timed out (code 110)"}};
    fs::create_directories(HistoryFile().parent_path());
    std::ofstream(HistoryFile()) << RecordLine(failed) << old.dump() << "\n";

    const RunResult text = Run(kReceiver, {"history"});
    EXPECT_EQ(text.status, 0) << text.err;
    const std::string line = "\n  report 38, block 0: timed out (Connection timed out (code 110))\n";
    const auto first = text.out.find(line);
    ASSERT_NE(first, std::string::npos) << text.out;
    EXPECT_NE(text.out.find(line, first + 1), std::string::npos) << "the old record's too\n" << text.out;

    const RunResult json = Run(kReceiver, {"history", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto entries = nlohmann::json::parse(json.out)["entries"];
    ASSERT_EQ(entries.size(), 2u) << json.out;
    EXPECT_EQ(entries[0]["detail"]["system_code"], 110);
    EXPECT_EQ(entries[0]["detail"]["system_error"], "Connection timed out");
    EXPECT_EQ(entries[0]["detail"]["direction"], "read");
    EXPECT_TRUE(entries[0]["detail"]["data_report"].is_null());
    EXPECT_TRUE(entries[1]["detail"]["system_code"].is_null());
    EXPECT_EQ(entries[1]["detail"]["system_error"], "Connection timed out (code 110)");
    EXPECT_TRUE(entries[1]["detail"]["direction"].is_null());
}

// A history that is there but cannot be read is told with its reason, never
// shown as an empty one.
TEST_F(CliTest, AHistoryPathThatIsAFolderIsAnError) {
    fs::create_directories(HistoryFile());
    const RunResult text = Run(kReceiver, {"history"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.err.find("The update history could not be read: " + HistoryFile().string() + ": Is a directory"),
              std::string::npos)
        << text.err;
    const RunResult json = Run(kReceiver, {"history", "--json"});
    EXPECT_EQ(json.status, 1);
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_NE(object["error"].get<std::string>().find("Is a directory"), std::string::npos) << json.out;
}

TEST_F(CliTest, HistoryWithoutRecordsAndItsUsageErrors) {
    const RunResult empty = Run(kReceiver, {"history", "--json"});
    EXPECT_EQ(empty.status, 0);
    const auto json = nlohmann::json::parse(empty.out);
    EXPECT_TRUE(json["entries"].empty());
    EXPECT_EQ(json["skipped"], 0);
    EXPECT_FALSE(fs::exists(HistoryFile())) << "reading creates nothing";

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"history", "--limit", "0"},
             {"history", "--limit", "-1"},
             {"history", "--limit", "many"},
             {"history", "--limit", "1", "--limit", "2"},
             {"history", "--emulate"},
             {"--emulate", "history"},
             {"--wait", "5", "history"},
         })
        EXPECT_EQ(Run(kReceiver, args).status, 2) << ::testing::PrintToString(args);
}

// Every update run that found a device leaves one record; one that found
// none, and every other command, leave nothing.
TEST_F(CliTest, EachUpdateThatReachedADeviceLeavesOneRecord) {
    const std::uint32_t older = kOlderReceiverRelease, newer = kNewerReceiverRelease;
    const std::uint32_t packaged = testing::ReceiverProduct::Package().fileRelease;
    const struct {
        std::string program;
        std::vector<std::string> args;
        const char* result;  // nullptr: no record
        std::optional<std::string> failedStep;
        std::optional<std::uint32_t> releaseBefore, releaseAfter;
        bool finishSent;
    } cases[]{
        {kReceiver, {"--emulate"}, "verified", std::nullopt, older, packaged, true},
        {kGamepad, {"--emulate", "--json"}, "verified", std::nullopt, std::nullopt, std::nullopt, true},
        {kReceiver, {"--emulate", "--fault", "write:40"}, "failed", "data", older, std::nullopt, false},
        {kReceiver, {"--emulate", "--fault", "checksum:3"}, "failed", "checksum", older, std::nullopt, false},
        {kReceiver, {"--emulate", "--device-release", ReleaseText(newer)}, "downgrade-refused", "release-gate", newer, std::nullopt,
         false},
        {kReceiver, {"--emulate", "--fault", "identity:0x12"}, nullptr, {}, {}, {}, false},
        {kReceiver, {"list", "--emulate"}, nullptr, {}, {}, {}, false},
        {kReceiver, {"history"}, nullptr, {}, {}, {}, false},
    };
    std::size_t expected = 0;
    for (const auto& c : cases) {
        const std::string shown = fs::path(c.program).filename().string() + " " + ::testing::PrintToString(c.args);
        Run(c.program, c.args);
        const auto records = HistoryRecords();
        if (!c.result) {
            EXPECT_EQ(records.size(), expected) << shown;
            continue;
        }
        ASSERT_EQ(records.size(), ++expected) << shown;
        const UpdateRecord& record = records.back();
        EXPECT_EQ(record.result, c.result) << shown;
        EXPECT_EQ(record.program, fs::path(c.program).filename().string()) << shown;
        EXPECT_EQ(record.failedStep, c.failedStep) << shown;
        EXPECT_EQ(record.finishSent, c.finishSent) << shown;
        EXPECT_TRUE(record.emulated) << shown;
        EXPECT_FALSE(record.devicePath.empty()) << shown;
        EXPECT_EQ(record.device, "usb:0-1") << shown << ": named by its place, whatever the result";
        EXPECT_FALSE(record.interrupted) << shown;
        EXPECT_EQ(record.detail.has_value(), std::string_view(c.result) == "failed") << shown;
        if (c.program == kReceiver) {
            EXPECT_EQ(record.product, "receiver");
            EXPECT_EQ(record.releaseBefore, c.releaseBefore) << shown;
            EXPECT_EQ(record.releaseAfter, c.releaseAfter) << shown;
            EXPECT_EQ(record.releasePackaged, packaged);
        } else {
            EXPECT_EQ(record.product, "gamepad");
            EXPECT_EQ(record.releaseAfter, testing::GamepadProduct::Package().fileRelease);
        }
    }
}

// How a dialog's attempt on the emulated gamepad ends, driven in fake time
// as the dialog's own tests drive it.
enum class DialogEnding {
    kAsItGoes,                  // the attempt runs to its result
    kTwoClosesInASilentRead,    // the second close stops it "now"
    kACloseAtTheClick,          // a close while the device is identified again, before flashing
};

// The one record that dialog attempt leaves in `file`.
std::optional<UpdateRecord> DialogRecord(const fs::path& file, std::uint32_t release, const EmulatedFaults& faults,
                                         DialogEnding ending) {
    JsonLinesHistoryFile history(file);
    testing::ManualClock clock;
    testing::RecordingView view;
    EmulatedHidBus bus;
    DialogController controller(testing::GamepadProduct::kProfile, testing::GamepadProduct::Package(),
                                {bus, clock, view, nullptr, nullptr, {}, {&history, "gamepad_updater", "1"}});
    bus.AddDevice(std::make_shared<EmulatedDevice>(clock, testing::DeviceConfigFor<testing::GamepadProduct>(release, faults)));
    controller.OnInitDialog();
    EXPECT_TRUE(clock.WaitUntilSleeping());
    EXPECT_TRUE(clock.Step(1000));  // the first search identifies it
    const auto sleeps = clock.SleepsStarted();
    controller.OnUpdateClicked();
    EXPECT_TRUE(clock.WaitForSleepsStarted(sleeps + 1));
    if (ending == DialogEnding::kAsItGoes) {
        EXPECT_TRUE(clock.Step(100));  // the grace, then the whole attempt
    } else {
        clock.Advance(100);
        EXPECT_TRUE(clock.WaitForSleepsStarted(sleeps + 2));  // in the silent read, or the stall
        controller.OnClose();
        if (ending == DialogEnding::kTwoClosesInASilentRead) controller.OnClose();
        clock.Advance(ending == DialogEnding::kTwoClosesInASilentRead ? kReadTimeoutMs : 50);
    }
    controller.CloseAndWait();
    const auto records = history.Read().contents.records;
    EXPECT_EQ(records.size(), 1u);
    if (records.size() != 1) return std::nullopt;
    return records[0];
}

// A record without what is each program's own (when, which program, how
// long) nor the report count of the run, which counts every report the
// program sent, its searches' too.
nlohmann::ordered_json SameRunPart(const UpdateRecord& record) {
    nlohmann::ordered_json json = RecordToJson(record);
    for (const char* own : {"time", "program", "version", "duration_ms"}) json.erase(own);
    if (json["detail"].is_object()) json["detail"].erase("report");
    return json;
}

// The same run, in the dialog and on the command line, leaves the same
// record: verified, failed at one data report, stopped during flashing,
// and interrupted before flashing (no step ran: no failed step).
TEST_F(CliSignalTest, TheDialogAndTheCommandLineRecordTheSameRunAlike) {
    const std::uint32_t release = 0x0101;
    const auto trace = m_dir / "trace.txt";
    const auto waitFor = [](const std::function<bool()>& seen) {
        for (int i = 0; i < 2000 && !seen(); ++i) usleep(5'000);  // a watchdog, not a pace
        return seen();
    };
    // Data report 4 of block 0: the command line's 7th output report, the
    // dialog's 9th (its searches send two identity queries more).
    EmulatedFaults dataWrite, silentRead, stalledIdentity;
    dataWrite.failWriteAt = {9};
    silentRead.silentReadAt = {9};
    stalledIdentity.stalls = {{3, 50}};
    const struct {
        const char* what;
        const char* result;
        std::optional<std::string> failedStep;
        std::vector<std::string> cliArgs;
        // Sent once the program has sent this many output reports; the
        // second once it has said it took the first.
        int signals;
        std::size_t sentBefore;
        EmulatedFaults dialogFaults;
        DialogEnding dialogEnding;
    } cases[] = {
        {"verified", "verified", std::nullopt, {}, 0, 0, {}, DialogEnding::kAsItGoes},
        {"failed", "failed", "data", {"--fault", "write:7"}, 0, 0, dataWrite, DialogEnding::kAsItGoes},
        // Report 300 is held while the signals come.
        {"stopped during flashing", "interrupted", "stopped", {"--fault", "stall:300:900"}, 2, 299, silentRead,
         DialogEnding::kTwoClosesInASilentRead},
        // The bootloader has answered; the reply to the release query that
        // follows, the one before flashing, does not come.
        {"interrupted before flashing", "interrupted", std::nullopt, {"--fault", "silent:2"}, 1, 2, stalledIdentity,
         DialogEnding::kACloseAtTheClick},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(trace);
        fs::remove(HistoryFile());
        std::vector<std::string> args{"--emulate", "--device-release", ReleaseText(release), "--trace", trace.string()};
        args.insert(args.end(), c.cliArgs.begin(), c.cliArgs.end());
        const pid_t pid = Start(kGamepad, args);
        ASSERT_GT(pid, 0);
        if (c.signals > 0) {
            ASSERT_TRUE(waitFor([&] { return OutputReports(trace) >= c.sentBefore; }));
            kill(pid, SIGINT);
        }
        if (c.signals > 1) {
            ASSERT_TRUE(waitFor([&] { return ReadFile(m_dir / "err").find("finishing first") != std::string::npos; }));
            kill(pid, SIGINT);
        }
        const RunResult run = Wait(pid);
        const auto cliRecords = HistoryRecords();
        ASSERT_EQ(cliRecords.size(), 1u) << run.err;
        const UpdateRecord& cli = cliRecords[0];
        EXPECT_EQ(cli.result, c.result) << run.err;
        EXPECT_EQ(cli.failedStep, c.failedStep) << run.err;
        EXPECT_EQ(cli.device, "usb:0-1") << "named by its place, an interruption before flashing too";

        const auto dialog = DialogRecord(m_dir / "dialog.jsonl", release, c.dialogFaults, c.dialogEnding);
        fs::remove(m_dir / "dialog.jsonl");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(SameRunPart(*dialog), SameRunPart(cli)) << run.err;
    }
}

// The history never changes an update: where it cannot be written, the
// update still ends as it would, with one note; turned off, nothing is kept.
TEST_F(CliTest, AHistoryThatCannotBeWrittenLeavesTheUpdateAsItIs) {
    const RunResult kept = Run(kReceiver, {"--emulate", "--json"});
    ASSERT_EQ(kept.status, 0);

    std::ofstream(m_dir / "a-file") << "not a folder";
    setenv("XDG_STATE_HOME", (m_dir / "a-file").c_str(), 1);
    for (const bool json : {false, true}) {
        std::vector<std::string> args{"--emulate"};
        if (json) args.push_back("--json");
        const RunResult r = Run(kReceiver, args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string note = "Note: this update is not in the update history: ";
        const auto at = r.err.find(note);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(note, at + 1), std::string::npos) << "one note: " << r.err;
        if (json) {
            EXPECT_EQ(r.out, kept.out);
        }
    }

    setenv("XDG_STATE_HOME", StateHome().c_str(), 1);
    setenv("UPDATER_HISTORY", "off", 1);
    const RunResult off = Run(kReceiver, {"--emulate"});
    unsetenv("UPDATER_HISTORY");
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.err.find("update history"), std::string::npos) << off.err;
    EXPECT_EQ(HistoryRecords().size(), 1u) << "only the run before";
}


// --emulate-state: the device kept between runs.

nlohmann::json ReadState(const fs::path& file) { return nlohmann::json::parse(ReadFile(file)); }

std::string PagesOf(const nlohmann::json& state) {
    std::string hex;
    for (const auto& page : state["flash"]) hex += page.get<std::string>();
    return hex;
}

// Finish commands in a wire trace, known by their whole header.
std::size_t FinishCommandsIn(const fs::path& trace) {
    HidReport finish{};
    SetCommandHeader(finish, CMD_FINISH);
    const std::string header = HexReport(finish).substr(0, 10);
    std::ifstream in(trace);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.rfind("> " + header, 0) == 0;
    return count;
}

// A run cut short, by a fault or by two signals (a stop "now"), leaves the
// kept device in its bootloader with its flash as it was; the next run
// updates it whole, with one finish, as the in-process walk over every
// report shows for each report.
TEST_F(CliSignalTest, AKeptDeviceCutShortIsUpdatedWholeByTheNextRun) {
    const struct {
        std::string program;
        std::string mode;
        std::string fault;
        int signals;  // sent once report 299 went out, while 300 stalls
        int status;
    } cases[] = {
        {kReceiver, "--emulate", "unplug:300", 0, 1},
        {kReceiver, "--emulate", "write:3", 0, 1},
        {kReceiver, "--emulate", "unplug:591", 0, 0},  // the finish is lost: verified, but not started
        {kReceiver, "--emulate-app", "unplug:2", 0, 1},
        {kGamepad, "--emulate", "write:500", 0, 1},
        {kGamepad, "--emulate", "unplug:972", 0, 1},
        {kGamepad, "--emulate", "stall:300:900", 2, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.program).filename().string() + " " + c.mode + " --fault " + c.fault);
        const auto state = m_dir / "device.state";
        const auto trace = m_dir / "trace.txt";
        fs::remove(state);
        fs::remove(trace);
        const pid_t pid = Start(c.program, {c.mode, "--emulate-state", state.string(), "--json", "--fault", c.fault,
                                            "--trace", trace.string()});
        ASSERT_GT(pid, 0);
        if (c.signals > 0) {
            for (int i = 0; i < 1000 && OutputReports(trace) < 299; ++i) usleep(10'000);
            for (int i = 0; i < c.signals; ++i) {
                if (i > 0) {
                    ASSERT_TRUE(ErrSays(kFirstTaken));
                }
                kill(pid, SIGTERM);
            }
        }
        const RunResult cut = Wait(pid);
        ASSERT_EQ(cut.status, c.status) << cut.err;
        EXPECT_EQ(nlohmann::json::parse(cut.out)["finish_sent"], false);
        EXPECT_EQ(FinishCommandsIn(trace), 0u);
        const auto left = ReadState(state);
        EXPECT_EQ(left["mode"], "bootloader");
        EXPECT_EQ(left["finished"], false);

        // Run again as the user would, even with --emulate-app: the kept
        // device is in its bootloader and is not asked into it.
        const RunResult again = Run(c.program, {c.mode, "--emulate-state", state.string(), "--json", "--trace",
                                                trace.string()});
        ASSERT_EQ(again.status, 0) << again.err;
        const auto json = nlohmann::json::parse(again.out);
        EXPECT_EQ(json["result"], "verified");
        EXPECT_EQ(json["finish_sent"], true);
        EXPECT_EQ(json["entered_bootloader"], false);
        // The release of the flash as the cut left it, not a fresh device's.
        EXPECT_EQ(json["release_before"], left["release"]);
        EXPECT_EQ(FinishCommandsIn(trace), 1u);
        const auto kept = ReadState(state);
        EXPECT_EQ(kept["finished"], true);
        const auto image = c.program == kReceiver ? testing::ReceiverProduct::Package().Image()
                                                  : testing::GamepadProduct::Package().Image();
        EXPECT_TRUE(PagesOf(kept) == HexLowerBytes(image)) << "the flash is not the image";
        EXPECT_EQ(FilesStartingWith(m_dir, "device.state.tmp"), 0u);
    }
}

// Killed outright at any report, with no chance to save: the kept state is
// already what a real device would hold then (in its bootloader, its flash
// as far as it was written), and the next run sees a bootloader and updates
// it whole.
TEST_F(CliSignalTest, AKeptDeviceKilledAtAnyReportIsWhatARealDeviceWouldBe) {
    struct Case {
        std::string program;
        std::uint32_t stalledReport;  // killed once the report before it went out
        bool flashWhole;              // every block was written before it
    };
    std::vector<Case> cases;
    for (const std::string& program : {kReceiver, kGamepad}) {
        // The reports of a whole run, as this build's release files make it:
        // the last is the finish, the one before it the release read back.
        const auto whole = m_dir / "whole.trace";
        ASSERT_EQ(Run(program, {"--emulate", "--trace", whole.string()}).status, 0);
        const auto reports = static_cast<std::uint32_t>(OutputReports(whole));
        ASSERT_GT(reports, 100u);
        for (const std::uint32_t at : {5u, reports / 4, reports / 2 + 1, reports * 3 / 4})
            cases.push_back({program, at, false});
        cases.push_back({program, reports - 1, true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(c.program).filename().string() + " killed at report " + std::to_string(c.stalledReport));
        const auto state = m_dir / "device.state";
        const auto trace = m_dir / "trace.txt";
        fs::remove(state);
        fs::remove(trace);
        const pid_t pid = Start(c.program, {"--emulate", "--emulate-state", state.string(), "--fault",
                                            "stall:" + std::to_string(c.stalledReport) + ":600000", "--trace",
                                            trace.string()});
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 6000 && OutputReports(trace) < c.stalledReport - 1; ++i) usleep(5'000);
        ASSERT_EQ(OutputReports(trace), c.stalledReport - 1);
        kill(pid, SIGKILL);
        ASSERT_EQ(Wait(pid).status, -1);
        const auto left = ReadState(state);
        EXPECT_EQ(left["mode"], "bootloader");
        EXPECT_EQ(left["finished"], false);
        const auto image = c.program == kReceiver ? testing::ReceiverProduct::Package().Image()
                                                  : testing::GamepadProduct::Package().Image();
        EXPECT_EQ(PagesOf(left) == HexLowerBytes(image), c.flashWhole);

        const RunResult again = Run(c.program, {"--emulate", "--emulate-state", state.string(), "--json"});
        ASSERT_EQ(again.status, 0) << again.err;
        const auto json = nlohmann::json::parse(again.out);
        EXPECT_EQ(json["result"], "verified");
        EXPECT_EQ(json["release_before"], left["release"]);
        EXPECT_TRUE(PagesOf(ReadState(state)) == HexLowerBytes(image)) << "the flash is not the image";
        // The killed run's temporary file, if one was left, is its own.
        EXPECT_LE(FilesStartingWith(m_dir, "device.state.tmp"), 1u);
    }
}

// Whether the process holds SIGTERM blocked: its sign that an interruption
// from then on is taken as one.
bool HoldsInterruptions(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// A signal at the first moment the program can take one, while it still
// reads its command line: the run ends as an interruption, with its one
// JSON object, never by the signal itself. (A command this quick may have
// printed its result already: its object then stands, with its status.)
TEST_F(CliSignalTest, ASignalAsTheProgramStartsEndsTheRunAsAnInterruption) {
    // Many faults to read make the command line's reading long enough for
    // the signal to come during it.
    std::vector<std::string> longUpdate = {"--emulate", "--json"};
    for (int i = 1; i <= 20000; ++i) longUpdate.insert(longUpdate.end(), {"--fault", "write:" + std::to_string(100000 + i)});
    const std::vector<std::vector<std::string>> commands = {
        longUpdate, {"list", "--emulate", "--json"}, {"history", "--json"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front() + " " + args[1]);
        const pid_t pid = Start(kReceiver, args);
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 20000 && !HoldsInterruptions(pid); ++i) usleep(100);
        kill(pid, SIGTERM);
        const RunResult run = Wait(pid);
        const auto json = nlohmann::json::parse(run.out);  // one object, and nothing else
        EXPECT_EQ(json["exit_status"], run.status);
        if (args.front() == "--emulate") {
            EXPECT_EQ(run.status, 143) << run.err;
        }
        if (run.status != 0) {
            EXPECT_EQ(run.status, 143) << run.err;
            EXPECT_EQ(json["result"], "interrupted");
        }
    }
}

// Two runs on one kept device: the second is refused before it touches the
// state or the device, and the first is left to finish.
TEST_F(CliSignalTest, ASecondRunOnAKeptDeviceIsRefusedWhileTheFirstUsesIt) {
    const auto state = m_dir / "device.state";
    const auto trace = m_dir / "trace.txt";
    ASSERT_EQ(Run(kGamepad, {"--emulate", "--emulate-state", state.string()}).status, 0);
    ASSERT_EQ(Run(kReceiver, {"--emulate", "--emulate-state", (m_dir / "receiver.state").string()}).status, 0);
    fs::remove(state);
    const pid_t first = Start(kReceiver, {"--emulate", "--emulate-state", state.string(), "--fault",
                                          "stall:100:600000", "--trace", trace.string()});
    ASSERT_GT(first, 0);
    for (int i = 0; i < 6000 && OutputReports(trace) < 99; ++i) usleep(5'000);
    ASSERT_EQ(OutputReports(trace), 99u);
    const std::string during = ReadFile(state);
    // The first run's output files are its own: the second writes elsewhere.
    const fs::path folder = m_dir;
    m_dir = m_dir / "second";
    fs::create_directories(m_dir);
    const RunResult second = Run(kReceiver, {"--emulate", "--emulate-state", state.string(), "--json"});
    m_dir = folder;
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("--emulate-state '" + state.string() + "': in use by another run"), std::string::npos)
        << second.err;
    EXPECT_EQ(nlohmann::json::parse(second.out)["result"], "usage-error");
    EXPECT_EQ(ReadFile(state), during);
    kill(first, SIGKILL);
    Wait(first);
    // Free again once the first is gone, whatever ended it.
    EXPECT_EQ(Run(kReceiver, {"--emulate", "--emulate-state", state.string()}).status, 0);
}

// An interruption before flashing ends the program at once; a receiver it
// had asked into its bootloader is kept there.
TEST_F(CliSignalTest, AKeptReceiverInterruptedAfterTheEntryRequestStaysInItsBootloader) {
    const auto state = m_dir / "device.state";
    const auto trace = m_dir / "trace.txt";
    // Held as above, before the bootloader takes a report.
    const pid_t pid = Start(kReceiver, {"--emulate-app", "--emulate-state", state.string(), "--trace", trace.string(),
                                        "--fault", "stall:1:20000"});
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && TraceLinesStartingWith(trace, "S ") < 5; ++i) usleep(5'000);
    kill(pid, SIGTERM);
    ASSERT_EQ(Wait(pid).status, 143);
    EXPECT_EQ(ReadState(state)["mode"], "bootloader");
    const RunResult again = Run(kReceiver, {"--emulate-app", "--emulate-state", state.string(), "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["entered_bootloader"], false);
}

// What the file holds wins over the options that make a fresh device, and a
// device that took the finish starts its firmware.
TEST_F(CliTest, AKeptDeviceIsAsItWasLeft) {
    const auto state = m_dir / "device.state";
    const std::string older = ReleaseText(testing::ReceiverProduct::Package().fileRelease - 1);
    const std::string newer = ReleaseText(kNewerReceiverRelease);
    // --device-release makes a fresh device only.
    EXPECT_EQ(Run(kReceiver, {"--emulate", "--emulate-state", state.string(), "--device-release", newer}).status, 4);
    const RunResult refused =
        Run(kReceiver, {"--emulate", "--emulate-state", state.string(), "--device-release", older, "--json"});
    EXPECT_EQ(refused.status, 4) << refused.err;
    EXPECT_EQ(nlohmann::json::parse(refused.out)["release_before"], newer);
    fs::remove(state);

    // The receiver that took the finish runs its firmware, even under
    // --emulate: asked into its bootloader again, it is updated again.
    ASSERT_EQ(Run(kReceiver, {"--emulate", "--emulate-state", state.string()}).status, 0);
    EXPECT_EQ(ReadState(state)["release"], ReleaseText(testing::ReceiverProduct::Package().fileRelease));
    const RunResult listed = Run(kReceiver, {"list", "--emulate", "--emulate-state", state.string(), "--json"});
    EXPECT_EQ(nlohmann::json::parse(listed.out)["application_mode"].size(), 1u) << listed.out;
    const RunResult again = Run(kReceiver, {"--emulate", "--emulate-state", state.string(), "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["entered_bootloader"], true);
    fs::remove(state);

    // The gamepad that took it is out of the updater's sight, and stays so.
    ASSERT_EQ(Run(kGamepad, {"--emulate", "--emulate-state", state.string()}).status, 0);
    const std::string finished = ReadFile(state);
    EXPECT_EQ(Run(kGamepad, {"--emulate", "--emulate-state", state.string()}).status, 3);
    EXPECT_EQ(ReadFile(state), finished);

    // A state that cannot be kept is told; the exit status stays the run's.
    const auto nowhere = m_dir / "no such folder" / "device.state";
    const RunResult unkept = Run(kGamepad, {"--emulate", "--emulate-state", nowhere.string()});
    EXPECT_EQ(unkept.status, 0);
    EXPECT_NE(unkept.err.find("could not be kept in '" + nowhere.string() + "'"), std::string::npos) << unkept.err;
    EXPECT_NE(unkept.err.find("could not be created: No such file or directory"), std::string::npos) << unkept.err;
}

// A state file named through a symbolic link is kept in the link's target;
// the link stays a link.
TEST_F(CliTest, AKeptDeviceIsWrittenThroughASymbolicLink) {
    const auto target = m_dir / "real.state";
    const auto link = m_dir / "device.state";
    fs::create_symlink("real.state", link);
    const RunResult run = Run(kReceiver, {"--emulate", "--emulate-state", link.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadState(target)["finished"], true);
    EXPECT_EQ(ReadState(target)["release"], ReleaseText(testing::ReceiverProduct::Package().fileRelease));
}

// A file that is no state of this product is a usage error that names it,
// and stays as it was.
TEST_F(CliTest, AStateFileThatIsNoneOfThisProductIsRefusedAndLeftAlone) {
    const auto gamepadState = m_dir / "gamepad.state";
    ASSERT_EQ(Run(kGamepad, {"--emulate", "--emulate-state", gamepadState.string()}).status, 0);
    const auto corrupt = m_dir / "corrupt.state";
    std::ofstream(corrupt) << ReadFile(gamepadState).substr(0, 300);
    const auto huge = m_dir / "huge.state";
    std::ofstream(huge) << ReadFile(gamepadState);
    fs::resize_file(huge, 300u << 20);  // sparse: no disk is used
    const struct {
        std::string program;
        fs::path file;
        const char* why;
    } cases[] = {
        {kReceiver, gamepadState, "the state of a gamepad, not of a receiver"},
        {kGamepad, corrupt, "not an emulated device's state"},
        {kReceiver, m_dir, "not a regular file"},
        // Refused by its size, before it is read.
        {kReceiver, huge, "larger than any state of a receiver (314572800 bytes; at most "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const std::string before = fs::is_regular_file(c.file) ? ReadFile(c.file) : std::string();
        const RunResult run = Run(c.program, {"--emulate", "--emulate-state", c.file.string(), "--json"});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--emulate-state '" + c.file.string() + "': " + c.why), std::string::npos) << run.err;
        EXPECT_EQ(nlohmann::json::parse(run.out)["result"], "usage-error");
        if (fs::is_regular_file(c.file)) {
            EXPECT_EQ(ReadFile(c.file), before);
        }
    }
    const RunResult alone = Run(kReceiver, {"--emulate-state", gamepadState.string()});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--emulate-state needs --emulate or --emulate-app"), std::string::npos) << alone.err;
}


// update --all on the emulated bus of the tests' build: several devices
// updated together, each with its own result, record and place in the JSON.
class CliUpdateAllTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        m_traces = m_dir / "devices";
        fs::create_directories(m_traces);
        setenv("UPDATER_TEST_EMULATED_TRACES", m_traces.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("UPDATER_TEST_EMULATED_DEVICES");
        unsetenv("UPDATER_TEST_EMULATED_TRACES");
        CliTest::TearDown();
    }
    RunResult RunAll(const std::string& program, std::size_t devices, std::vector<std::string> args) {
        fs::remove(HistoryFile());
        for (const auto& old : fs::directory_iterator(m_traces)) fs::remove(old.path());
        setenv("UPDATER_TEST_EMULATED_DEVICES", std::to_string(devices).c_str(), 1);
        args.insert(args.begin(), "--all");
        return Run(Seamed(program), args);
    }
    // Whether the device's flash holds the packaged image, every byte of it.
    bool HoldsThePackage(const std::string& program, std::size_t device) const {
        const auto image = program == kReceiver ? testing::ReceiverProduct::Package().Image()
                                                : testing::GamepadProduct::Package().Image();
        const std::string flash = ReadFile(m_traces / ("emulated-" + std::to_string(device) + ".flash"));
        return flash.size() >= image.size() &&
               std::equal(image.begin(), image.end(), flash.begin(),
                          [](std::uint8_t want, char got) { return want == static_cast<std::uint8_t>(got); });
    }
    fs::path m_traces;
};

// Every device verified and byte-exact, one record each naming its device,
// and (with --json) one object holding each device as a single update
// would, with its name.
TEST_F(CliUpdateAllTest, EveryDevicePresentIsUpdated) {
    const struct {
        const char* name;
        std::string program;
        std::size_t devices;
        std::vector<std::string> args;
    } cases[] = {
        {"one gamepad", kGamepad, 1, {"--emulate"}},
        {"one gamepad, JSON", kGamepad, 1, {"--emulate", "--json"}},
        {"two gamepads", kGamepad, 2, {"--emulate"}},
        {"four gamepads, JSON", kGamepad, 4, {"--emulate", "--json"}},
        {"four gamepads, one after another", kGamepad, 4, {"--emulate", "--jobs", "1", "--json"}},
        {"four gamepads, more jobs than devices", kGamepad, 4, {"--emulate", "--jobs=9"}},
        {"two receivers in their bootloaders", kReceiver, 2, {"--emulate", "--json"}},
        // Each asked into its bootloader, once, and followed there.
        {"two receivers running their firmware", kReceiver, 2, {"--emulate-app", "--json"}},
        {"four receivers running their firmware", kReceiver, 4, {"--emulate-app"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunAll(c.program, c.devices, c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        for (std::size_t i = 0; i < c.devices; ++i) {
            EXPECT_TRUE(HoldsThePackage(c.program, i)) << "device " << i;
            // Its one entry request (five string requests), or none in its bootloader.
            EXPECT_EQ(TraceLinesStartingWith(m_traces / ("emulated-" + std::to_string(i) + ".trace"), "S "),
                      c.args[0] == "--emulate-app" ? 5u : 0u)
                << "device " << i;
        }

        const auto records = HistoryRecords();
        ASSERT_EQ(records.size(), c.devices);
        std::set<std::string> recorded, recordedNames;
        for (const auto& record : records) {
            EXPECT_EQ(record.result, "verified");
            recorded.insert(record.devicePath);
            recordedNames.insert(record.device);
        }
        EXPECT_EQ(recorded.size(), c.devices) << "one record for each device";
        // Each by where it is plugged in, kept across the receiver's switch.
        std::set<std::string> places;
        for (std::size_t i = 1; i <= c.devices; ++i) places.insert("usb:0-" + std::to_string(i));
        EXPECT_EQ(recordedNames, places);

        const std::string summary = std::to_string(c.devices) + " of " + std::to_string(c.devices) + " updated";
        if (std::find(c.args.begin(), c.args.end(), "--json") == c.args.end()) {
            EXPECT_NE(run.out.find(summary + ".\n"), std::string::npos) << run.out;
            continue;
        }
        nlohmann::json out;
        ASSERT_NO_THROW(out = nlohmann::json::parse(run.out)) << "one JSON object:\n" << run.out;
        EXPECT_EQ(out["result"], "verified");
        EXPECT_EQ(out["exit_status"], 0);
        EXPECT_EQ(out["summary"], summary);
        EXPECT_TRUE(out["error"].is_null());
        ASSERT_EQ(out["devices"].size(), c.devices) << out;
        std::set<std::string> named, paths;
        for (const auto& device : out["devices"]) {
            ExpectEveryUpdateField(device);
            EXPECT_EQ(device["result"], "verified");
            EXPECT_EQ(device["finish_sent"], true);
            EXPECT_EQ(device["entered_bootloader"], c.args[0] == "--emulate-app");
            named.insert(device["device"].get<std::string>());
            paths.insert(device["path"].get<std::string>());
        }
        EXPECT_EQ(named, places);
        EXPECT_EQ(paths, recorded) << "the JSON and the history name the same devices";
    }
}

// One device made to fail, whatever the fault, fails alone: the others are
// verified, and the exit status and the summary say which one did not.
TEST_F(CliUpdateAllTest, OneFailingDeviceLeavesTheOthersVerified) {
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int status;
        // The failing device's result in the summary; empty when it is left
        // alone as another product's, and the others are all there is.
        std::string summaryTail;
        bool recorded;  // the failing device has a record of its own
        // UPDATER_TEST_EMULATED_HELD: the devices another program holds.
        const char* held = "";
    } cases[] = {
        {"a write", kGamepad, {"--emulate", "--fault", "write:40@usb:0-3"}, 1, "; usb:0-3 failed at block 1", true},
        {"an unplug", kGamepad, {"--emulate", "--fault", "unplug:300@emulated:2", "--json"}, 1,
         "; usb:0-3 failed at block 15", true},
        {"a checksum", kGamepad, {"--emulate", "--fault", "checksum:7@emulated:2", "--jobs", "2"}, 1,
         "; usb:0-3 failed at block 7", true},
        // The first holds the newer release; the second the packaged one, installed again.
        {"a newer release, refused", kReceiver, {"--emulate", "--device-release", ReleaseText(kNewerReceiverRelease)}, 4,
         "; usb:0-1 downgrade-refused", true},
        // Another product's bootloader is left alone, as by a single update.
        {"another identity", kGamepad, {"--emulate", "--fault", "identity:0xA5@emulated:2", "--json"}, 0, "", false},
        {"an unanswered identity query", kGamepad, {"--emulate", "--fault", "read:1@emulated:2"}, 0, "", false},
        // Each is asked at its place: one that stays in its firmware is not
        // taken for those after it.
        {"a receiver that stays in its firmware", kReceiver, {"--emulate-app", "--fault", "entry:9@emulated:1"}, 6,
         "; usb:0-2 no-bootloader-after-entry", true},
        // Nothing is sent to it, and nothing recorded.
        {"held by another program", kGamepad, {"--emulate", "--json"}, 7, "; usb:0-3 busy", false,
         "2 gamepad_updater 4711"},
        {"a receiver held by another program", kReceiver, {"--emulate-app"}, 7, "; usb:0-3 busy", false, "2 - 4711"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("UPDATER_TEST_EMULATED_HELD", c.held, 1);
        const RunResult run = RunAll(c.program, 4, c.args);
        unsetenv("UPDATER_TEST_EMULATED_HELD");
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::size_t others = c.summaryTail.empty() ? 3 : 4;
        const std::string summary = "3 of " + std::to_string(others) + " updated" + c.summaryTail;
        const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
        if (json) {
            nlohmann::json out;
            ASSERT_NO_THROW(out = nlohmann::json::parse(run.out)) << run.out;
            EXPECT_EQ(out["summary"], summary);
            EXPECT_EQ(out["exit_status"], c.status);
            EXPECT_EQ(out["devices"].size(), others);
        } else {
            EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
        }
        std::size_t verified = 0;
        for (std::size_t i = 0; i < 4; ++i) verified += HoldsThePackage(c.program, i);
        EXPECT_EQ(verified, 3u) << run.err;
        const auto records = HistoryRecords();
        EXPECT_EQ(records.size(), c.recorded ? 4u : 3u);
        EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.result == "verified"; }),
                  3);
        // What went wrong is told on standard error, naming the device.
        if (c.status != 0) {
            // Its name begins the summary's tail: "; usb:0-3 failed ...".
            const std::string failing = c.summaryTail.substr(2, c.summaryTail.find(' ', 2) - 2);
            EXPECT_NE(run.err.find(failing + ": "), std::string::npos) << failing << "\n" << run.err;
        }
    }
}

// On a terminal: one row per device, drawn over in place as its blocks are
// verified and ending with its result; what the devices said follows them.
TEST_F(CliUpdateAllTest, OnATerminalEachDeviceHasOneRowRedrawnInPlace) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(screen, 0);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    fcntl(screen, F_SETFD, FD_CLOEXEC);
    const char* term = std::getenv("TERM");
    const std::string termWas = term ? term : "";
    setenv("TERM", "xterm", 1);
    setenv("UPDATER_TEST_EMULATED_DEVICES", "2", 1);
    const pid_t pid = Start(Seamed(kGamepad), {"--all", "--emulate"}, screen);
    close(screen);
    std::string written;
    char buffer[4096];
    // Read to the end: the program's exit closes the last end of the terminal.
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        written.append(buffer, static_cast<std::size_t>(n));
    close(terminal);
    const RunResult run = Wait(pid);
    if (term) setenv("TERM", termWas.c_str(), 1);
    else unsetenv("TERM");
    EXPECT_EQ(run.status, 0) << run.err;

    EXPECT_NE(written.find("usb:0-2  block 25 of 51"), std::string::npos);
    EXPECT_NE(written.find("\x1b[2A"), std::string::npos) << "the rows are drawn over, not added to";
    const auto shown = testing::Screen(written);
    ASSERT_GE(shown.size(), 3u) << written;
    EXPECT_EQ(shown[0], "usb:0-1  verified");
    EXPECT_EQ(shown[1], "usb:0-2  verified");
    // The emulated devices hold the releases below the packaged one, whatever
    // the release files this build carries.
    const std::uint32_t file = testing::GamepadProduct::Package().fileRelease;
    const auto found = [&](int device, std::uint32_t release) {
        return "usb:0-" + std::to_string(device) + ": Found the gamepad bootloader, release " + FormatRelease(release) +
               "; installing " + FormatRelease(file) + ".";
    };
    for (const std::string& said : {found(1, file - 1), found(2, file - 2), std::string("usb:0-2: Update and Verify OK!")})
        EXPECT_NE(std::find(shown.begin() + 2, shown.end(), said), shown.end()) << said << "\n" << written;
    EXPECT_EQ(shown.back(), "2 of 2 updated.");
    EXPECT_EQ(run.err.find("block"), std::string::npos) << "no plain progress lines besides: " << run.err;
}

// Nothing of the product present: the run ends as an update that finds
// nothing does, in the JSON of --all with no device in it.
TEST_F(CliUpdateAllTest, NothingPresentEndsAsAnUpdateThatFindsNothing) {
    const RunResult run = RunAll(kReceiver, 2, {"--emulate", "--fault", "identity:0xC2", "--json"});
    EXPECT_EQ(run.status, 3) << run.err;
    nlohmann::json out;
    ASSERT_NO_THROW(out = nlohmann::json::parse(run.out)) << run.out;
    EXPECT_EQ(out["result"], "no-device");
    EXPECT_EQ(out["exit_status"], 3);
    EXPECT_TRUE(out["devices"].empty());
    EXPECT_EQ(out["error"], out["summary"]);
    EXPECT_NE(run.err.find("Found instead, and left alone:\n  emulated:0: the gamepad's bootloader (identity 0xC2)\n"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(HistoryRecords().empty());
}

// Its usage errors (told as every other, above) reach none of the devices.
TEST_F(CliUpdateAllTest, UsageErrorsReachNoDevice) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--device", "emulated:1"},
         "--all updates every device present; --device chooses one: give one or the other\n"},
        {{"--jobs", "0"}, "--jobs takes a number from 1 to 64, not '0'\n"},
        {{"--fault", "write:3@emulated:9"}, "DEVICE is an emulated device as list names it"},
        {{"--fault", "write:3@usb:0-0"}, "DEVICE is an emulated device as list names it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--emulate");
        const RunResult run = RunAll(kGamepad, 2, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        for (const auto& trace : fs::directory_iterator(m_traces)) {
            if (trace.path().extension() != ".trace") continue;
            EXPECT_TRUE(WireLines(trace.path()).empty()) << trace.path();
        }
    }
}


// update --all interrupted while a device flashes: the first interruption
// lets the device under way finish, and no device whose turn had not come
// is started; the second stops the one under way before its next report.
TEST_F(CliSignalTest, AnInterruptedUpdateOfEveryDeviceStartsNoFurtherDevice) {
    const struct {
        int count;
        bool json;
        int status;
        const char* firstResult;  // the device under way
    } cases[] = {
        {1, false, 130, "verified"},
        {1, true, 130, "verified"},
        {2, true, 130, "interrupted"},
    };
    setenv("UPDATER_TEST_EMULATED_DEVICES", "3", 1);
    struct Unset {
        ~Unset() { unsetenv("UPDATER_TEST_EMULATED_DEVICES"); }
    } unset;
    for (const auto& c : cases) {
        SCOPED_TRACE("x" + std::to_string(c.count) + (c.json ? " json" : ""));
        fs::remove(HistoryFile());
        const auto trace = m_dir / "trace.txt";
        fs::remove(trace);
        // One after another, the first held back at its 300th report.
        std::vector<std::string> args{"--all",  "--jobs", "1", "--emulate", "--trace", trace.string(),
                                      "--fault", "stall:300:900@emulated:0"};
        if (c.json) args.push_back("--json");
        const pid_t pid = Start(Seamed(kGamepad), args);
        ASSERT_GT(pid, 0);
        // The three identity queries, then the first device's own 298 more.
        for (int i = 0; i < 1000 && OutputReports(trace) < 301; ++i) usleep(10'000);
        ASSERT_EQ(OutputReports(trace), 301u);
        for (int i = 0; i < c.count; ++i) {
            if (i > 0) {
                ASSERT_TRUE(ErrSays(kFirstTaken));
            }
            kill(pid, SIGINT);
        }
        const RunResult run = Wait(pid);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.json) {
            EXPECT_NE(run.out.find("1 of 3 updated; usb:0-2 interrupted, usb:0-3 interrupted\n"), std::string::npos)
                << run.out;
        }
        const auto records = HistoryRecords();
        ASSERT_EQ(records.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE("device " + std::to_string(i));
            EXPECT_EQ(records[i].devicePath, "emulated:" + std::to_string(i));
            EXPECT_EQ(records[i].result, i == 0 ? c.firstResult : "interrupted");
            EXPECT_TRUE(records[i].interrupted);
        }
        if (c.json) {
            const auto object = nlohmann::json::parse(run.out);  // exactly one object
            EXPECT_EQ(object["result"], "interrupted");
            EXPECT_EQ(object["exit_status"], 130);
            ASSERT_EQ(object["devices"].size(), 3u);
            EXPECT_EQ(object["devices"][0]["result"], c.firstResult);
            EXPECT_EQ(object["devices"][1]["result"], "interrupted");
            EXPECT_EQ(object["devices"][1]["release_before"],
                      ReleaseText(testing::GamepadProduct::Package().fileRelease - 2));
        }
    }
}

}  // namespace
}  // namespace updater
