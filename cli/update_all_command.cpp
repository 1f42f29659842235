#include "cli/update_all_command.h"

#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/console_progress.h"
#include "cli/device_jobs.h"
#include "cli/device_session.h"
#include "cli/interruptions.h"
#include "cli/json_output.h"
#include "cli/multi_progress.h"
#include "cli/run_notices.h"
#include "cli/search_texts.h"
#include "cli/update_command.h"
#include "cli/update_history.h"
#include "cli/update_printers.h"
#include "cli/worst_result.h"
#include "common/keep_awake.h"
#include "device/device_name.h"
#include "device/bootloader_protocol.h"
#include "firmware/release_word.h"
#include "update/bootloader_search.h"
#include "update/update_messages.h"
#include "update/wait_for_bootloader.h"

namespace updater::cli {

namespace {

// How often the bootloaders of receivers asked into them are looked for.
constexpr std::uint32_t kAppearPollMs = 100;

// One device's place in the run: what was found, and how it ended.
struct DeviceRun {
    FoundDevice found = {};
    bool enteredBootloader = false;
    std::size_t row = 0;
    UpdateReport report = {};
    // It was reached: its result goes into the history.
    bool recorded = true;
};

// The device's result in a few words, for its row and the summary.
std::string ResultWords(const UpdateReport& report) {
    std::string words(RowOf(report.result).name);
    if (report.result == UpdateResult::kFailed && report.outcome && report.outcome->failure &&
        report.outcome->failure->block)
        words += " at block " + std::to_string(*report.outcome->failure->block);
    else if (report.result == UpdateResult::kFailed && report.outcome && report.outcome->blocksVerified)
        words += " after every block was verified";
    return words;
}

// "3 of 4 updated; usb:0-3 failed at block 12".
std::string Summary(const std::vector<DeviceRun>& devices) {
    std::size_t updated = 0;
    std::string others;
    for (const DeviceRun& device : devices) {
        if (device.report.result == UpdateResult::kVerified) {
            ++updated;
            continue;
        }
        others += (others.empty() ? "; " : ", ") + device.found.name + " " + ResultWords(device.report);
    }
    return std::to_string(updated) + " of " + std::to_string(devices.size()) + " updated" + others;
}

// The device's lines: the text of a single update, each line naming it.
class DeviceRowPrinter final : public UpdatePrinter {
public:
    DeviceRowPrinter(const ProgramInfo& program, const FirmwarePackage& package, MultiProgress& progress,
                     std::size_t row)
        : m_program(program), m_package(package), m_progress(progress), m_row(row) {}
    void Installing(std::uint32_t deviceRelease) override {
        m_progress.Say(m_row, "Found the " + m_program.product + " bootloader, release " + FormatRelease(deviceRelease) +
                                  "; installing " + FormatRelease(m_package.fileRelease) + ".");
    }
    void ProgressStarted(int range) override { m_progress.Started(m_row, range); }
    void ProgressStep() override { m_progress.Step(m_row); }
    void Verified(const UpdateOutcome& outcome) override {
        const std::string message = SuccessMessage(outcome);
        std::size_t start = 0;
        for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
            m_progress.Say(m_row, message.substr(start, end - start));
        if (start < message.size()) m_progress.Say(m_row, message.substr(start));
    }
    void Finished(const UpdateReport& report) override { m_progress.Ended(m_row, ResultWords(report)); }

private:
    const ProgramInfo& m_program;
    const FirmwarePackage& m_package;
    MultiProgress& m_progress;
    std::size_t m_row;
};

// A receiver asked into its bootloader: the search that switched it holds
// its place and follows it there, in a link of its own, as a single update's.
struct SwitchedReceiver {
    std::string name;  // where it is plugged in, else its node path
    std::string path;  // running its firmware
    std::unique_ptr<BootloaderLink> link;
    std::unique_ptr<BootloaderSearch> search;
};

// The receivers running their firmware, each asked into its bootloader, one
// after another (an interruption knows of one switch at a time); then their
// bootloaders, as they appear at their places, join `devices`.
void SwitchEveryReceiver(CommandRun& run, KeepAwake& keepAwake, std::unique_ptr<AwakeHold>& switchHold,
                         std::vector<DeviceRun>& devices, ScanReport& report, bool& sampleRefused) {
    DeviceSession& session = run.session;
    ApplicationModeSwitch* applicationMode = session.ApplicationMode();
    if (!applicationMode) return;
    std::vector<FoundDevice> busy;
    const std::vector<FoundDevice> running =
        RunningFirmware(session.Bus(), applicationMode->ApplicationModeIds(), busy);
    // One another program holds is not asked: it is busy, as a single update tells it.
    for (FoundDevice& found : busy) devices.push_back({.found = std::move(found)});

    std::vector<SwitchedReceiver> switched;
    for (const FoundDevice& receiver : running) {
        if (run.stop.Requested()) break;
        SwitchedReceiver one{receiver.name, receiver.path, std::make_unique<BootloaderLink>(session.Bus()), nullptr};
        one.search = std::make_unique<BootloaderSearch>(*one.link, run.product.profile, run.product.package,
                                                        applicationMode);
        // By its place, so that one which stays in its firmware is not taken
        // for the next; where the place is not known, the first found.
        if (IsLocationName(receiver.name)) one.search->Choose({receiver.name, false});
        bool switching = false;
        one.search->OnSwitching([&] {
            switching = true;
            run.interruptions.SwitchStarting();
            if (!switchHold) switchHold = keepAwake.Hold();
            if (!run.options.json)
                std::cout << "Found the " << run.program.product << " at " << receiver.name
                          << " running its firmware; asking it to restart into its bootloader." << std::endl;
        });
        const SearchResult result = one.search->SwitchApplicationMode(&run.stop, &report);
        if (switching) run.interruptions.SwitchEnded(result == SearchResult::kSwitched);
        one.search->OnSwitching(nullptr);
        if (result == SearchResult::kSampleRefused) sampleRefused = true;
        // Taken by another program since it was seen (or its place is).
        if (result == SearchResult::kBusy)
            devices.push_back({.found = {receiver.name, receiver.path, nullptr, 0, OpenError(OpenErrorKind::kBusy)}});
        if (result == SearchResult::kSwitched) switched.push_back(std::move(one));
    }
    if (switched.empty()) return;

    // Each comes back at its place: looked for there until it has, or the
    // time a bootloader may take to appear has passed.
    Clock& clock = session.WaitClock();
    const std::uint64_t deadline = clock.NowMs() + kBootloaderAppearMs;
    std::size_t appeared = 0;
    for (;;) {
        for (SwitchedReceiver& receiver : switched) {
            if (!receiver.search || run.stop.Requested()) continue;
            const auto release = receiver.search->FindBootloader(&run.stop, &report);
            if (!release) continue;
            ++appeared;
            receiver.search.reset();
            devices.push_back({.found = {receiver.name, receiver.link->Path(), std::move(receiver.link), *release},
                               .enteredBootloader = true});
        }
        if (appeared == switched.size() || run.stop.Requested() || clock.NowMs() >= deadline) break;
        clock.SleepFor(kAppearPollMs, &run.stop);
    }
    // Those that did not come back: each its own result and record, as a
    // single update's.
    for (const SwitchedReceiver& receiver : switched) {
        if (!receiver.search) continue;
        DeviceRun missing{.found = {.name = receiver.name, .path = receiver.path}, .enteredBootloader = true};
        missing.report = {.result = UpdateResult::kNoBootloaderAfterEntry,
                          .error = NoBootloaderAfterEntryText(run.program),
                          .enteredBootloader = true};
        devices.push_back(std::move(missing));
    }
}

std::vector<DeviceRun> FindDevices(CommandRun& run, KeepAwake& keepAwake, std::unique_ptr<AwakeHold>& switchHold,
                                   ScanReport& report, bool& sampleRefused) {
    std::vector<DeviceRun> devices;
    for (FoundDevice& found :
         OpenEveryBootloader(run.session.Bus(), run.product.profile.identityByte, {}, &run.stop, &report))
        devices.push_back({.found = std::move(found)});
    SwitchEveryReceiver(run, keepAwake, switchHold, devices, report, sampleRefused);
    return devices;
}

// Nothing present at first: --wait waits for the first device as an update
// does (a receiver running its firmware switched on the way), then takes
// every one present.
std::vector<DeviceRun> WaitForDevices(CommandRun& run, KeepAwake& keepAwake, std::unique_ptr<AwakeHold>& switchHold,
                                      ScanReport& report, WaitResult& waited) {
    DeviceSession& session = run.session;
    BootloaderSearch search(session.Link(), run.product.profile, run.product.package, session.ApplicationMode());
    BootloaderWait wait;
    wait.waitMs = static_cast<std::uint64_t>(run.options.waitSeconds * 1000);
    wait.makeHotplug = [&session] { return session.MakeHotplugSource(); };
    wait.tell = {[&] { std::cerr << WaitingNotice(run.program.product, run.options.waitSeconds, run.program.hasBootloaderEntry); },
                 [&] {
                     run.interruptions.SwitchStarting();
                     if (!switchHold) switchHold = keepAwake.Hold();
                     if (!run.options.json)
                         std::cout << "Found the " << run.program.product
                                   << " running its firmware; asking it to restart into its bootloader." << std::endl;
                 },
                 [&](bool requestSent) { run.interruptions.SwitchEnded(requestSent); }};
    waited = WaitForBootloader(search, session.WaitClock(), wait, &report, &run.stop);
    if (waited.result != Wait::kFound) return {};
    // Opened again in a link of its own, with the others present by now.
    session.Link().Close();
    std::vector<DeviceRun> devices;
    for (FoundDevice& found :
         OpenEveryBootloader(session.Bus(), run.product.profile.identityByte, {}, &run.stop, &report))
        devices.push_back({.found = std::move(found), .enteredBootloader = waited.enteredBootloader});
    return devices;
}

nlohmann::ordered_json AllJson(const CommandRun& run, UpdateResult result, int exitStatus, const std::string& summary,
                               const std::vector<DeviceRun>& devices) {
    nlohmann::ordered_json json;
    json["command"] = "update";
    json["product"] = run.program.product;
    json["result"] = RowOf(result).name;
    json["exit_status"] = exitStatus;
    json["file_release"] = Hex16(run.product.package.fileRelease);
    json["summary"] = summary;
    json["devices"] = nlohmann::ordered_json::array();
    for (const DeviceRun& device : devices) {
        nlohmann::ordered_json one;
        one["device"] = device.found.name;
        one["path"] = device.found.path.empty() ? nullptr : nlohmann::ordered_json(device.found.path);
        const nlohmann::ordered_json fields = UpdateJson(run.program, run.product.package, device.report);
        for (auto field = fields.begin(); field != fields.end(); ++field) one[field.key()] = field.value();
        json["devices"].push_back(std::move(one));
    }
    json["error"] = result == UpdateResult::kVerified ? nullptr : nlohmann::ordered_json(summary);
    return json;
}

// One device's job, on its own thread, with its progress to `printer` and
// what goes wrong on `err`.
void UpdateDevice(CommandRun& run, DeviceRun& device, KeepAwake& keepAwake, UpdatePrinter& printer, std::ostream& err) {
    const RunStart started;
    if (device.found.openError) {
        // Nothing was sent to it.
        const ScanReport::Unopened inUse{device.found.path, kBootloaderIds, *device.found.openError};
        const std::string text = DeviceInUseText(run.program, inUse);
        err << text << "\n";
        device.report = {.result = UpdateResult::kBusy, .error = text, .inUse = {inUse}};
        device.recorded = false;
    } else if (!device.found.link) {
        // Asked into its bootloader, and it did not come back.
        err << device.report.error << "\n"
            << "Unplug the " << run.program.product << ", plug it in again and run the update once more.\n";
    } else if (run.stop.Requested()) {
        // An interruption came before its turn: it is left as it was.
        err << "Interrupted before its update began; the device was not changed.\n";
        device.report = {.result = UpdateResult::kInterrupted,
                         .interruptionStatus = run.interruptions.FirstStatus(),
                         .releaseBefore = device.found.release,
                         .enteredBootloader = device.enteredBootloader};
    } else {
        device.report = UpdateOpenBootloader(
            run, {*device.found.link, device.found.release, device.enteredBootloader, &keepAwake}, printer, err);
    }
    if (device.found.link) device.found.link->Close();
    err.flush();
    printer.Finished(device.report);
    if (device.recorded)
        RecordDeviceUpdate(run, device.found.path, device.report, started, run.interruptions.Interrupted(), err);
}

// One device present: its update as `update` shows it, but for the summary.
void UpdateTheOnlyDevice(CommandRun& run, DeviceRun& device, KeepAwake& keepAwake) {
    const auto printer = run.options.json ? std::make_unique<UpdatePrinter>()
                                          : MakeUpdateTextPrinter(run.program, run.product.package,
                                                                  isatty(STDOUT_FILENO) == 1);
    UpdateDevice(run, device, keepAwake, *printer, std::cerr);
}

// Several: a row (or named lines) each, at most --jobs at once.
void UpdateEveryDevice(CommandRun& run, std::vector<DeviceRun>& devices, KeepAwake& keepAwake) {
    const bool terminal = isatty(STDOUT_FILENO) == 1 && StandardOutputErasesLines();
    MultiProgress progress(std::cout, std::cerr,
                           run.options.json ? MultiProgress::Style::kQuiet
                           : terminal       ? MultiProgress::Style::kRows
                                            : MultiProgress::Style::kLines,
                           run.program.name, StandardOutputColumns);
    for (DeviceRun& device : devices) device.row = progress.Add(device.found.name);
    RunJobs(devices.size(), run.options.jobs, [&](std::size_t i) {
        DeviceRun& device = devices[i];
        DeviceLines err([&](const std::string& line) { progress.Tell(device.row, line); });
        DeviceRowPrinter printer(run.program, run.product.package, progress, device.row);
        UpdateDevice(run, device, keepAwake, printer, err);
        err.Finish();
    });
    progress.Close();
}

}  // namespace

int RunUpdateAll(CommandRun& run) {
    const ProgramInfo& program = run.program;
    const auto keepAwake = MakeSystemKeepAwake(program.name, KeepAwakeReason(program.product));
    std::unique_ptr<AwakeHold> switchHold;
    ScanReport report;
    bool sampleRefused = false;
    std::vector<DeviceRun> devices = FindDevices(run, *keepAwake, switchHold, report, sampleRefused);
    WaitResult waited;
    if (devices.empty() && sampleRefused) waited.result = Wait::kSampleRefused;
    if (devices.empty() && !sampleRefused && run.options.waitSeconds > 0)
        devices = WaitForDevices(run, *keepAwake, switchHold, report, waited);
    if (devices.empty()) {
        if (waited.result == Wait::kFound) waited.result = Wait::kNotFound;  // gone again before it was opened
        const UpdateReport nothing = NothingToUpdate(run, waited, report);
        if (!run.resultClaimed.exchange(true) && run.options.json) {
            nlohmann::ordered_json json = AllJson(run, nothing.result, nothing.ExitStatus(), nothing.error, {});
            if (!nothing.unopened.empty()) {
                json["unopened"] = nlohmann::ordered_json::array();
                for (const auto& unopened : nothing.unopened) json["unopened"].push_back(UnopenedJson(unopened));
            }
            PrintJson(json);
        }
        return nothing.ExitStatus();
    }

    if (devices.size() == 1)
        UpdateTheOnlyDevice(run, devices.front(), *keepAwake);
    else
        UpdateEveryDevice(run, devices, *keepAwake);

    UpdateResult worst = UpdateResult::kVerified;
    int status = 0;
    for (const DeviceRun& device : devices) {
        if (!IsWorse(device.report.result, worst)) continue;
        worst = device.report.result;
        status = device.report.ExitStatus();
    }
    const std::string summary = Summary(devices);
    if (!run.resultClaimed.exchange(true)) {
        if (run.options.json)
            PrintJson(AllJson(run, worst, status, summary, devices));
        else
            std::cout << summary << (worst == UpdateResult::kVerified ? "." : "") << std::endl;
    }
    return status;
}

void UpdateAllInterruptedBeforeFlashing(const InterruptedRun& run) {
    if (!run.options.json) return;
    nlohmann::ordered_json json;
    json["command"] = "update";
    json["product"] = run.program.product;
    json["result"] = RowOf(UpdateResult::kInterrupted).name;
    json["exit_status"] = run.exitStatus;
    json["file_release"] = Hex16(run.product.package.fileRelease);
    json["summary"] = run.text;
    json["devices"] = nlohmann::ordered_json::array();
    json["error"] = run.text;
    PrintJson(json);
}

}  // namespace updater::cli
