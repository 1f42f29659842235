// The command line in-process: words from the fuzzer's input, parsed and run
// by either product's program on the built-in emulated device. Every run
// must end with a status from 0 to 6 and, under --json, with exactly one
// JSON object on standard output.
//
// Only inputs that choose the emulated device run, so no real device is
// touched; words that would only wait in real time (--wait, stall faults, a
// receiver that ignores entry requests and is waited for each time),
// or write files where the input says (--trace, --emulate-state), are left
// out as well. The history goes to a folder of its own where the target runs.
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bootentry/receiver_application_mode.h"
#include "cli/updater_cli.h"
#include "firmware/device_profile.h"
#include "firmware/packaged_firmware.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzzed_product.h"

namespace updater {
namespace {

using fuzz::Require;

bool Contains(const std::string& word, const char* part) { return word.find(part) != std::string::npos; }

// The words to run, or nothing for an input that would leave the emulated
// device or only wait.
std::optional<std::vector<std::string>> RunnableWords(FuzzedDataProvider& input) {
    std::vector<std::string> words;
    bool emulated = false;
    bool optionsEnded = false;
    for (int i = 0; i < 8 && input.remaining_bytes() > 0; ++i) {
        std::string word = input.ConsumeRandomLengthString(32);
        word.resize(std::char_traits<char>::length(word.c_str()));  // argv ends each word at its first NUL
        if (Contains(word, "wait") || Contains(word, "stall") || Contains(word, "entry") ||
            Contains(word, "trace") || Contains(word, "state"))
            return std::nullopt;
        if (word == "--") optionsEnded = true;
        if (!optionsEnded && (word == "--emulate" || word == "--emulate-app")) emulated = true;
        words.push_back(std::move(word));
    }
    if (!emulated) return std::nullopt;
    return words;
}

// Help and the version are text whatever else is asked. A cluster of short
// flags that starts with h ("-hx") is help too: the parser takes -h first.
bool AsksForText(const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (word.rfind("-h", 0) == 0 || Contains(word, "--h") || Contains(word, "--v")) return true;
    return false;
}

// Standard output into memory for one run, standard error away.
class CapturedOutput {
public:
    CapturedOutput() {
        std::fflush(nullptr);
        std::cout.flush();
        m_savedOut = dup(1);
        m_savedErr = dup(2);
        m_file = memfd_create("fuzz_cli_stdout", 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(m_file, 1);
        dup2(null, 2);
        close(null);
    }
    ~CapturedOutput() { Restore(); }

    std::string Restore() {
        if (m_file < 0) return {};
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::cout.clear();
        std::cerr.clear();
        dup2(m_savedOut, 1);
        dup2(m_savedErr, 2);
        close(m_savedOut);
        close(m_savedErr);
        std::string text;
        char buffer[4096];
        lseek(m_file, 0, SEEK_SET);
        for (ssize_t n; (n = read(m_file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        close(m_file);
        m_file = -1;
        return text;
    }

private:
    int m_savedOut = -1;
    int m_savedErr = -1;
    int m_file = -1;
};

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In the folder the target runs in (ctest's: build-fuzz/fuzz/).
    char here[4096];
    if (getcwd(here, sizeof here)) {
        const std::string folder = std::string(here) + "/fuzz_cli_state";
        mkdir(folder.c_str(), 0700);
        setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    unsetenv("UPDATER_HISTORY");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace updater;
    FuzzedDataProvider input(data, size);
    const auto played = fuzz::ConsumeProduct(input);
    auto words = RunnableWords(input);
    if (!words) return -1;  // not worth keeping in the corpus

    cli::Product product{played.profile, played.package};
    if (!played.gamepad)
        product.makeApplicationModeSwitch = [](Clock& clock, bool) -> std::unique_ptr<ApplicationModeSwitch> {
            return std::make_unique<ReceiverApplicationMode>(clock, static_cast<RumblePort*>(nullptr));
        };
    std::string name = std::string(product.profile.name) + "_updater_cli";
    std::vector<char*> argv{name.data()};
    bool json = false;
    bool optionsEnded = false;
    for (std::string& word : *words) {
        if (word == "--") optionsEnded = true;
        if (word == "--json" && !optionsEnded) json = true;
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    CapturedOutput captured;
    const int status = cli::RunUpdaterCli(product, static_cast<int>(argv.size() - 1), argv.data());
    const std::string out = captured.Restore();

    Require(status >= 0 && status <= 6, "an exit status outside 0 to 6");
    if (json && !AsksForText(*words)) {
        const auto parsed = nlohmann::json::parse(out, nullptr, false);
        Require(!parsed.is_discarded() && parsed.is_object(), "--json did not give exactly one JSON object");
    }
    return 0;
}
