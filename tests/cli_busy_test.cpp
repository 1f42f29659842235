// The command-line programs against emulated devices that another program
// holds (the tests' build reads UPDATER_TEST_EMULATED_HELD, see
// support/cli_test_seam.h): `update` ends busy and sends nothing, `--wait`
// takes the device once it is free, `list` shows it in use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// Each test starts a real program as a child process through Run, which describes the emulated bus
// to it in environment variables. The test then checks what the process leaves behind: exit
// status, both output streams, its own wire trace, one trace per device, and the history file.
// SetUp has to come first, since it makes the folder that Run empties and points the history into
// the test's folder. Run clears the earlier files before every start, so a case in a loop sees
// only its own results.
const std::string kReceiver = RECEIVER_CLI_SEAMED;
const std::string kGamepad = GAMEPAD_CLI_SEAMED;

using RunResult = testing::ProgramRun;
using testing::ReadFile;

// The lines of a wire trace that went to or came from a device: its notes left out.
std::vector<std::string> Exchanges(const fs::path& trace) {
    std::vector<std::string> lines;
    std::ifstream in(trace);
    // A file that does not exist fails to open and ends this loop at once, so a missing trace and
    // one holding only notes both give an empty list. The tests for "nothing was sent" rely on
    // that.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("# ", 0) != 0) lines.push_back(line);
    return lines;
}

// Owns one temporary folder per test and the environment variables the programs read. Those
// variables belong to the whole test process, so TearDown unsets the emulated bus's three to keep
// them out of later tests.
class CliBusyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes that run at the same time out of each
        // other's folders.
        m_dir = fs::temp_directory_path() / ("cli_busy_test_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Creates m_dir too, as the parent of the traces folder. Run iterates over this folder and
        // would throw if it were missing.
        fs::create_directories(Traces());
        setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
        // A value inherited from the caller, such as "off", would change whether a history is kept
        // and so upset the checks on HistoryFile().
        unsetenv("UPDATER_HISTORY");
        setenv("UPDATER_TEST_EMULATED_TRACES", Traces().c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : {"UPDATER_TEST_EMULATED_TRACES", "UPDATER_TEST_EMULATED_HELD",
                                 "UPDATER_TEST_EMULATED_DEVICES"})
            unsetenv(name);
        fs::remove_all(m_dir);
    }

    fs::path Traces() const { return m_dir / "devices"; }
    // The number is the one in the device's path: emulated:1 writes emulated-1.trace.
    fs::path DeviceTrace(int device) const { return Traces() / ("emulated-" + std::to_string(device) + ".trace"); }
    fs::path ProgramTrace() const { return m_dir / "program.trace"; }
    // Has to match the XDG_STATE_HOME given in SetUp, or the checks that no history exists would
    // pass without testing anything.
    fs::path HistoryFile() const { return m_dir / "state" / "controller-updater" / "history.jsonl"; }

    // Runs with `held` as the devices another program holds and `devices`
    // on the bus, the program's own trace to ProgramTrace().
    RunResult Run(const std::string& program, std::vector<std::string> args, const std::string& held,
                  int devices = 1) {
        // The text is the device's number, the holder's program and its process, with "-" for an
        // unknown one, then optionally the milliseconds until it lets go. "0 - 4711 2500" means
        // device 0, program unknown, process 4711, free after 2.5 s. An empty text holds no
        // device.
        setenv("UPDATER_TEST_EMULATED_HELD", held.c_str(), 1);
        setenv("UPDATER_TEST_EMULATED_DEVICES", std::to_string(devices).c_str(), 1);
        for (const auto& old : fs::directory_iterator(Traces())) fs::remove(old.path());
        // Removing a file that is not there is no error, so the first run of a test needs no
        // special case.
        fs::remove(ProgramTrace());
        fs::remove(HistoryFile());
        // Goes after the caller's arguments, so it also follows a command word such as `list`.
        // Callers must not pass a --trace of their own.
        args.insert(args.end(), {"--trace", ProgramTrace().string()});
        return testing::RunProgram(program, std::move(args), m_dir);
    }

    fs::path m_dir;
};

// Standard error without the plain progress lines.
std::string WithoutProgress(const std::string& err) {
    std::string kept;
    std::istringstream lines(err);
    // getline strips the newline and each kept line gets one back, so the result can be compared
    // with a whole expected text.
    for (std::string line; std::getline(lines, line);)
        if (line.find(" verified, ") == std::string::npos) kept += line + "\n";
    return kept;
}

TEST_F(CliBusyTest, AnUpdateOfADeviceInUseEndsBusyAndSendsItNothing) {
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::string held;
        int devices;
        int heldDevice;
        std::string stderrText;  // the whole of it
        // Also selects the output mode: null means a text run, so it must be non-null exactly when
        // args holds --json. An object whose two fields are null still counts as non-null, which
        // is how the "nothing known" case stays a JSON case.
        nlohmann::json holder;   // in the JSON, with --json
    } cases[] = {
        {"holder known", kReceiver, {"--emulate"}, "0 receiver_updater 4711", 1, 0,
         "The receiver at emulated:0 is in use by another program (receiver_updater, process 4711). "
         "Close it and run again.\n",
         nullptr},
        {"only its process known, in JSON", kGamepad, {"--emulate", "--json"}, "0 - 4711", 1, 0,
         "The gamepad at emulated:0 is in use by another program (process 4711). Close it and run again.\n",
         {{"program", nullptr}, {"process", 4711}}},
        {"only its program known", kGamepad, {"--emulate"}, "0 gamepad_updater -", 1, 0,
         "The gamepad at emulated:0 is in use by another program (gamepad_updater). Close it and run again.\n",
         nullptr},
        {"nothing known, in JSON", kReceiver, {"--emulate", "--json"}, "0 - -", 1, 0,
         "The receiver at emulated:0 is in use by another program. Close it and run again.\n",
         {{"program", nullptr}, {"process", nullptr}}},
        {"the receiver running its firmware in use", kReceiver, {"--emulate-app", "--json"}, "0 receiver_updater 17",
         1, 0,
         "The receiver at emulated:0 is in use by another program (receiver_updater, process 17). "
         "Close it and run again.\n",
         {{"program", "receiver_updater"}, {"process", 17}}},
        {"the one --device chose in use", kReceiver, {"--emulate", "--device", "emulated:1"}, "1 - 99", 2, 1,
         "The receiver at emulated:1 is in use by another program (process 99). Close it and run again.\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Run(c.program, c.args, c.held, c.devices);
        EXPECT_EQ(run.status, 7) << run.err;
        const bool json = !c.holder.is_null();
        // Compared whole rather than searched, so any extra message on standard error fails the
        // case.
        EXPECT_EQ(WithoutProgress(run.err), c.stderrText);
        if (json) {
            nlohmann::json out;
            ASSERT_NO_THROW(out = nlohmann::json::parse(run.out)) << run.out;
            EXPECT_EQ(out["result"], "busy");
            EXPECT_EQ(out["exit_status"], 7);
            // The JSON error is the same sentence without its final newline, which substr cuts off
            // here.
            EXPECT_EQ(out["error"], c.stderrText.substr(0, c.stderrText.size() - 1));
            EXPECT_EQ(out["release_before"], nullptr);
            EXPECT_EQ(out["entered_bootloader"], false);
            // An assertion that stops the test, because the lines below index the first element.
            ASSERT_EQ(out["in_use"].size(), 1u) << out;
            EXPECT_EQ(out["in_use"][0]["path"], "emulated:" + std::to_string(c.heldDevice));
            EXPECT_EQ(out["in_use"][0]["holder"], c.holder);
        } else {
            EXPECT_EQ(run.out, "");
        }
        // Nothing went to any device, and nothing is remembered.
        EXPECT_EQ(Exchanges(ProgramTrace()), std::vector<std::string>{});
        // Covers the free devices as well: in the last case only device 1 is held, yet device 0
        // must not have been asked anything either.
        for (int device = 0; device < c.devices; ++device)
            EXPECT_EQ(Exchanges(DeviceTrace(device)), std::vector<std::string>{}) << "device " << device;
        EXPECT_FALSE(fs::exists(HistoryFile())) << ReadFile(HistoryFile());
    }
}

// Several of ours present and none chosen: the list to choose from names
// those in use too, which were not asked.
TEST_F(CliBusyTest, SeveralPresentNamesThoseInUse) {
    const RunResult run = Run(kReceiver, {"--emulate", "--json"}, "1 receiver_updater 4711", 3);
    // Status 2, not 7: with two free devices left to choose from, the missing choice decides the
    // result, not the busy device.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("  emulated:1  in use by another program (receiver_updater, process 4711)\n"),
              std::string::npos)
        << run.err;
    const auto out = nlohmann::json::parse(run.out);
    EXPECT_EQ(out["result"], "device-not-chosen");
    // Three devices less the held one; that one is listed under in_use instead.
    EXPECT_EQ(out["candidates"].size(), 2u);
    ASSERT_EQ(out["in_use"].size(), 1u);
    EXPECT_EQ(out["in_use"][0]["path"], "emulated:1");
    // Only the held device is checked for silence, since the free ones are asked for their
    // identity to become candidates.
    EXPECT_EQ(Exchanges(DeviceTrace(1)), std::vector<std::string>{});
}

// --wait also waits for the device to be free: the other program lets go
// after 2.5 s of emulated time, which passes at once.
TEST_F(CliBusyTest, WaitTakesTheDeviceOnceFreeAndEndsBusyAtItsEnd) {
    // The holder lets go after 2500 ms in every case, so a wait of 5 s ends in an update with
    // status 0, while 2 s runs out first and ends busy with status 7.
    const struct {
        const char* name;
        std::string program;
        std::string emulate;
        // Kept as text because it is used both as the argument and inside the expected message.
        std::string wait;
        int status;
    } cases[] = {
        {"freed within the wait", kReceiver, "--emulate", "5", 0},
        {"freed after it", kGamepad, "--emulate", "2", 7},
        {"the receiver running its firmware, switched once free", kReceiver, "--emulate-app", "5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string product = c.program == kReceiver ? "receiver" : "gamepad";
        const RunResult run = Run(c.program, {c.emulate, "--wait", c.wait}, "0 - 4711 2500");
        EXPECT_EQ(run.status, c.status) << run.err;
        // rfind with position 0 matches only at the start, so the waiting notice must be the first
        // thing on standard error.
        EXPECT_EQ(run.err.rfind("The " + product + " at emulated:0 is in use by another program (process 4711); "
                                "waiting up to " + c.wait + " s for it to be free.\n", 0),
                  0u)
            << run.err;
        if (c.status == 0) {
            EXPECT_NE(run.out.find("Update and Verify OK!"), std::string::npos) << run.out;
            // Equality shows that the device received everything the program sent and nothing
            // else. With --emulate-app this includes the string requests, which Exchanges keeps.
            EXPECT_EQ(Exchanges(DeviceTrace(0)), Exchanges(ProgramTrace()));
            EXPECT_TRUE(fs::exists(HistoryFile()));
        } else {
            // Cannot be satisfied by the waiting notice above, which continues with "; waiting"
            // where this message has ". Close it".
            EXPECT_NE(run.err.find("The " + product +
                                   " at emulated:0 is in use by another program (process 4711). Close it and run "
                                   "again.\n"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(Exchanges(DeviceTrace(0)), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(HistoryFile()));
        }
    }
}

// list shows a device in use as present, its release unknown, and asks it
// nothing; it is no other product's bootloader.
TEST_F(CliBusyTest, ListShowsADeviceInUse) {
    const RunResult text = Run(kReceiver, {"list", "--emulate"}, "0 receiver_updater 4711", 2);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("receiver bootloaders:\n", 0), 0u) << text.out;
    // The place is shown even for a held device; only the release, which the device itself would
    // have to report, is unknown.
    EXPECT_NE(text.out.find("  emulated:0  usb:0-1  in use by another program (receiver_updater, process 4711); "
                            "release unknown\n"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("left alone"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Could not be opened"), std::string::npos) << text.out;
    EXPECT_EQ(Exchanges(DeviceTrace(0)), std::vector<std::string>{});

    const struct {
        const char* name;
        std::vector<std::string> args;
        // The JSON array in which the device is expected: a held bootloader and a held receiver
        // running its firmware are listed apart.
        const char* field;
        nlohmann::json holder;
    } cases[] = {
        {"a bootloader", {"list", "--emulate", "--json"}, "bootloaders", {{"program", nullptr}, {"process", 4711}}},
        {"the receiver running its firmware", {"list", "--emulate-app", "--json"}, "application_mode",
         {{"program", nullptr}, {"process", 4711}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = Run(kReceiver, c.args, "0 - 4711");
        EXPECT_EQ(run.status, 0) << run.err;
        const auto out = nlohmann::json::parse(run.out);
        EXPECT_EQ(out["error"], nullptr);
        ASSERT_EQ(out[c.field].size(), 1u) << out;
        EXPECT_EQ(out[c.field][0]["path"], "emulated:0");
        EXPECT_EQ(out[c.field][0]["in_use"], true);
        EXPECT_EQ(out[c.field][0]["holder"], c.holder);
        // The same checks run on both arrays, and reading a missing key of a const JSON object is
        // undefined behaviour, so the field is looked for first.
        if (out[c.field][0].contains("release")) {
            EXPECT_EQ(out[c.field][0]["release"], nullptr);
        }
        // A held device cannot be asked for its identity, but it must not be counted as another
        // product's bootloader or as one that failed to open.
        EXPECT_EQ(out["other_bootloaders"], nlohmann::json::array());
        EXPECT_EQ(out["unopened"], nlohmann::json::array());
        EXPECT_EQ(Exchanges(ProgramTrace()), std::vector<std::string>{});
    }

    // A free one is listed as before, not in use.
    const RunResult free = Run(kReceiver, {"list", "--emulate", "--json"}, "");
    const auto out = nlohmann::json::parse(free.out);
    ASSERT_EQ(out["bootloaders"].size(), 1u);
    EXPECT_EQ(out["bootloaders"][0]["in_use"], false);
    EXPECT_EQ(out["bootloaders"][0]["holder"], nullptr);
    // The counterpart to the held cases: a free device is asked, so its release is known.
    EXPECT_NE(out["bootloaders"][0]["release"], nullptr);
}

}  // namespace
}  // namespace updater
