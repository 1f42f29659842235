// Devices named by where they are plugged in, through the command-line
// programs run as processes against the test build's emulated bus: list
// shows the place beside the node, --device takes either (a place holds
// across a replug that moves the node), and the history names each device by
// its place and shows one device's records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "history/record_json.h"
#include "tests/support/program_run.h"

extern char** environ;

namespace updater {
namespace {

namespace fs = std::filesystem;

const std::string kReceiver = RECEIVER_CLI_SEAMED;
const std::string kGamepad = GAMEPAD_CLI_SEAMED;

using Ran = testing::ProgramRun;
using testing::ReadFile;

// Lines of a device's own trace that begin with `prefix`: "> " for a report
// it took, "S " for a string request.
std::size_t TraceLines(const fs::path& trace, const std::string& prefix) {
    std::ifstream in(trace);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.rfind(prefix, 0) == 0;
    return count;
}

class CliDeviceNames : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("cli_names_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(Traces());
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Traces() const { return m_dir / "devices"; }
    fs::path Trace(int device) const { return Traces() / ("emulated-" + std::to_string(device) + ".trace"); }
    fs::path HistoryFile() const { return m_dir / "state" / "controller-updater" / "history.jsonl"; }

    // Runs `program` on `devices` emulated devices, replugged in the other
    // order before the run when asked, its history in the test's folder.
    Ran Run(const std::string& program, std::vector<std::string> args, int devices = 2, bool replugged = false) {
        for (const auto& old : fs::directory_iterator(Traces())) fs::remove(old.path());
        std::map<std::string, std::string> set = {
            {"UPDATER_TEST_EMULATED_DEVICES", std::to_string(devices)},
            {"UPDATER_TEST_EMULATED_TRACES", Traces().string()},
            {"UPDATER_TEST_EMULATED_REPLUGGED", replugged ? "1" : "0"},
            {"XDG_STATE_HOME", (m_dir / "state").string()},
        };
        std::vector<std::string> environment;
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry = *variable;
            const std::string name = entry.substr(0, entry.find('='));
            if (!set.contains(name) && name != "UPDATER_HISTORY") environment.push_back(entry);
        }
        for (const auto& [name, value] : set) environment.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);

        return testing::RunProgram(program, std::move(args), m_dir, envp.data());
    }

    std::vector<UpdateRecord> Records() const {
        std::vector<UpdateRecord> records;
        std::ifstream in(HistoryFile());
        for (std::string line; std::getline(in, line);)
            if (auto record = ParseRecordLine(line)) records.push_back(*record);
        return records;
    }

    fs::path m_dir;
};

// Each device's place beside its node, in text and JSON, as the nodes lie now.
TEST_F(CliDeviceNames, ListShowsEachDevicesPlaceBesideItsNode) {
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> mode;
        bool replugged;
        const char* jsonList;  // bootloaders or application_mode
        std::vector<std::string> lines;
        std::vector<std::pair<std::string, std::string>> listed;  // path, location
    } cases[] = {
        {"bootloaders", kGamepad, {"--emulate"}, false, "bootloaders",
         {"  emulated:0  usb:0-1  V", "  emulated:1  usb:0-2  V"},
         {{"emulated:0", "usb:0-1"}, {"emulated:1", "usb:0-2"}}},
        {"replugged the other way round: the places stay with the devices", kGamepad, {"--emulate"}, true,
         "bootloaders", {"  emulated:1  usb:0-1  V", "  emulated:0  usb:0-2  V"},
         {{"emulated:1", "usb:0-1"}, {"emulated:0", "usb:0-2"}}},
        {"receivers running their firmware", kReceiver, {"--emulate-app"}, false, "application_mode",
         {"  emulated:0  usb:0-1  2f24:0052", "  emulated:1  usb:0-2  2f24:0052"},
         {{"emulated:0", "usb:0-1"}, {"emulated:1", "usb:0-2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"list"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        const Ran text = Run(c.program, args, 2, c.replugged);
        EXPECT_EQ(text.status, 0) << text.err;
        for (const auto& line : c.lines) EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

        args.push_back("--json");
        args.push_back("--all");
        const Ran json = Run(c.program, args, 2, c.replugged);
        const auto parsed = nlohmann::json::parse(json.out);
        const auto& listed = parsed[c.jsonList];
        ASSERT_EQ(listed.size(), c.listed.size()) << json.out;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // The bus's order is the order the devices were plugged in.
            EXPECT_EQ(listed[i]["path"], c.listed[i].first);
            EXPECT_EQ(listed[i]["location"], c.listed[i].second);
        }
        for (const auto& examined : parsed["examined"])
            EXPECT_TRUE(examined["location"].is_string()) << examined;
    }
}

// --device with a name from list, after the devices were replugged in the
// other order: a place still names the same device, a node path another one.
TEST_F(CliDeviceNames, APlaceChosenBeforeAReplugStillNamesTheSameDevice) {
    const Ran list = Run(kGamepad, {"list", "--emulate", "--json"});
    const auto second = nlohmann::json::parse(list.out)["bootloaders"][1];
    ASSERT_EQ(second["path"], "emulated:1");
    ASSERT_EQ(second["location"], "usb:0-2");

    const struct {
        std::string name;
        bool replugged;
        int flashed;  // the device updated, by the order the bus was given them
        std::string pathThen;
    } cases[] = {
        {"usb:0-2", false, 1, "emulated:1"},
        {"usb:0-2", true, 1, "emulated:0"},
        {"emulated:1", true, 0, "emulated:1"},  // the node listed now holds the first
        {"usb:0-1", true, 0, "emulated:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.replugged ? ", replugged" : ""));
        fs::remove(HistoryFile());
        const Ran update = Run(kGamepad, {"--emulate", "--device", c.name}, 2, c.replugged);
        ASSERT_EQ(update.status, 0) << update.err;
        EXPECT_GT(TraceLines(Trace(c.flashed), "> "), 100u) << "the chosen one was flashed";
        EXPECT_EQ(TraceLines(Trace(1 - c.flashed), "> "), 0u) << "the other was sent nothing";
        const auto records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].device, "usb:0-" + std::to_string(c.flashed + 1));
        EXPECT_EQ(records[0].devicePath, c.pathThen);
    }

    const Ran absent = Run(kGamepad, {"--emulate", "--device", "usb:0-3", "--json"});
    EXPECT_EQ(absent.status, 3) << absent.err;
    EXPECT_NE(absent.err.find("No gamepad bootloader was found at usb:0-3.\n"), std::string::npos) << absent.err;
    EXPECT_EQ(nlohmann::json::parse(absent.out)["result"], "no-device");
}

// Two receivers running their firmware: the one asked into its bootloader is
// the one flashed, followed by its place; the other is left running.
TEST_F(CliDeviceNames, TheReceiverAskedIsTheOneFlashed) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        int asked;  // -1: none
    } cases[] = {
        {"none chosen: the first found", {"--emulate-app"}, 0, 0},
        {"chosen by its place", {"--emulate-app", "--device", "usb:0-2"}, 0, 1},
        {"chosen by its place, in JSON", {"--emulate-app", "--device", "usb:0-1", "--json"}, 0, 0},
        {"a place where nothing is plugged in", {"--emulate-app", "--device", "usb:0-4"}, 3, -1},
        {"a node path names no receiver that restarts", {"--emulate-app", "--device", "emulated:1"}, 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(HistoryFile());
        const Ran update = Run(kReceiver, c.args);
        EXPECT_EQ(update.status, c.status) << update.err;
        for (int device = 0; device < 2; ++device) {
            const bool asked = device == c.asked;
            EXPECT_EQ(TraceLines(Trace(device), "S "), asked ? 5u : 0u) << "device " << device;
            EXPECT_EQ(TraceLines(Trace(device), "> ") > 100, asked) << "device " << device;
        }
        const auto records = Records();
        ASSERT_EQ(records.size(), c.asked < 0 ? 0u : 1u);
        if (c.asked >= 0) {
            EXPECT_EQ(records[0].device, "usb:0-" + std::to_string(c.asked + 1));
            EXPECT_EQ(records[0].result, "verified");
        }
    }
}

// The device column shows the lasting name; --device shows one device's
// records, by its place or by a node path, an old record's too.
TEST_F(CliDeviceNames, HistoryNamesEachDeviceByItsPlaceAndShowsOne) {
    ASSERT_EQ(Run(kReceiver, {"--emulate", "--device", "usb:0-1"}).status, 0);
    ASSERT_EQ(Run(kReceiver, {"--emulate", "--device", "usb:0-2"}, 2, true).status, 0);  // at emulated:0 then
    {
        // A record an earlier program wrote, before the lasting name was kept.
        UpdateRecord old = Records().front();
        auto line = nlohmann::json::parse(RecordLine(old));
        line.erase("device");
        line["device_path"] = "/dev/hidraw7";
        line["emulated"] = false;
        std::ofstream(HistoryFile(), std::ios::app) << line.dump() << "\n";
    }

    const Ran table = Run(kReceiver, {"history"});
    EXPECT_EQ(table.status, 0) << table.err;
    for (const char* shown : {"  usb:0-1 (emulated)\n", "  usb:0-2 (emulated)\n", "  /dev/hidraw7\n"})
        EXPECT_NE(table.out.find(shown), std::string::npos) << shown << "\n" << table.out;

    const struct {
        std::string name;
        std::vector<std::string> devices;  // of the records shown, oldest first
    } cases[] = {
        {"usb:0-2", {"usb:0-2"}},
        {"usb:0-1", {"usb:0-1"}},
        {"emulated:0", {"usb:0-1", "usb:0-2"}},  // the node both were reached at
        {"/dev/hidraw7", {"/dev/hidraw7"}},
        {"usb:0-3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran json = Run(kReceiver, {"history", "--json", "--device", c.name});
        EXPECT_EQ(json.status, 0) << json.err;
        const auto shown = nlohmann::json::parse(json.out);
        std::vector<std::string> devices;
        for (const auto& entry : shown["entries"]) devices.push_back(entry["device"]);
        EXPECT_EQ(devices, c.devices) << json.out;

        const Ran text = Run(kReceiver, {"history", "--device", c.name});
        if (c.devices.empty())
            EXPECT_NE(text.out.find("No update of the receiver at " + c.name + " is recorded in "), std::string::npos)
                << text.out;
        else
            EXPECT_EQ(text.out.find("usb:0-3"), std::string::npos) << text.out;
    }
    const Ran limited = Run(kReceiver, {"history", "--json", "--device", "emulated:0", "--limit", "1"});
    const auto entries = nlohmann::json::parse(limited.out)["entries"];
    ASSERT_EQ(entries.size(), 1u) << "the newest of that device's records";
    EXPECT_EQ(entries[0]["device"], "usb:0-2");
}

}  // namespace
}  // namespace updater
