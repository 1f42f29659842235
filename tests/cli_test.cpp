// The command-line programs, run as a user runs them, against the built-in
// emulated device (and against the system's HID stack, where none is ours).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <regex>
#include <sstream>

#include "app/permission_hint.h"
#include "tests/support/products.h"

extern char** environ;

namespace updater {
namespace {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("cli_test_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    RunResult Run(const std::string& program, std::vector<std::string> args) {
        const fs::path out = m_dir / "out", err = m_dir / "err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        RunResult result;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    fs::path m_dir;
};

const std::string kReceiver = RECEIVER_CLI;
const std::string kGamepad = GAMEPAD_CLI;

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
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no progress bar when not on a terminal";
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
        {{"--fault", "read:1"}, 3, "No receiver was found"},
        {{"--fault", "identity:0xC2"}, 3, "No receiver was found"},
        {{"--device-release", "0x0117"}, 4, "Device version is higher than File version\nCan't be Updated!\n"},
        {{"--device-release", "0x0117", "--allow-downgrade"}, 0, ""},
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
            EXPECT_EQ(run.err.rfind(c.stderrText, 0), 0u) << run.err;
        }
        if (c.status != 0) {
            EXPECT_EQ(run.out.find("Update and Verify OK!"), std::string::npos);
        }
    }
}

TEST_F(CliTest, JsonReportsTheUpdate) {
    auto run = Run(kGamepad, {"--emulate", "--json", "--device-release", "0x0120"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["result"], "verified");
    EXPECT_EQ(json["release_before"], "0x0120");
    EXPECT_EQ(json["release_after"], "0x0134");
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
    const std::regex line(R"((> [0-9a-f]{130})|(>! [0-9a-f]{130})|(< [0-9a-f]{130})|(<!)|(S \d+ \d+)|(# .*))");
    std::string text;
    std::size_t writes = 0, failedReads = 0;
    while (std::getline(in, text)) {
        EXPECT_TRUE(std::regex_match(text, line)) << text;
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
    EXPECT_EQ(json["bootloaders"][0]["release"], "0x0115");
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
    auto run = Run(kReceiver, {"--emulate-app", "--fault", "entry:100"});
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_NE(run.err.find("the bootloader did not appear"), std::string::npos) << run.err;
}

// A device of ours that the user may not open: the hint names it and says
// exactly how to fix it; other failures to open get no such hint.
TEST(PermissionHint, NamesTheDeviceAndTheUdevRule) {
    ScanReport report;
    report.unopened.push_back({"/dev/hidraw2", HidIds{0x046D, 0xC077}, OpenError::kBusy});
    EXPECT_EQ(PermissionHint(report), "");
    report.unopened.push_back({"/dev/hidraw5", HidIds{0x0079, 0x1836}, OpenError::kPermissionDenied});
    const std::string hint = PermissionHint(report);
    EXPECT_NE(hint.find("/dev/hidraw5 (0079:1836)"), std::string::npos) << hint;
    EXPECT_EQ(hint.find("/dev/hidraw2"), std::string::npos) << hint;
    // Both ways the user got the programs: the package's rule, and a source build's steps.
    for (const char* step : {"/lib/udev/rules.d/70-controller-updater.rules", "sudo cmake --install build",
                             "packaging/linux/70-controller-updater.rules", "udevadm control --reload-rules",
                             "udevadm trigger", "replug"})
        EXPECT_NE(hint.find(step), std::string::npos) << step << " missing from:\n" << hint;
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

}  // namespace
}  // namespace updater
