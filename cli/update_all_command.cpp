/*
 * Updates every device of the product that it can find and returns one exit status for them all.
 * RunUpdateAll collects the bootloaders already present and the receivers it can switch into
 * theirs, and waits for a device only if that gave none and a wait was asked for. A single device
 * is updated with the ordinary display, several as jobs side by side, each job working on its own
 * DeviceRun. The worst result then decides the status. The final result is printed only if the run
 * is the first to set resultClaimed.
 */
#include "cli/update_all_command.h"

#include <unistd.h>

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/console_progress.h"
#include "cli/device_jobs.h"
#include "cli/device_session.h"
#include "cli/multi_progress.h"
#include "cli/interruptions.h"
#include "cli/json_output.h"
#include "cli/receivers_into_bootloader.h"
#include "cli/update_all_printers.h"
#include "cli/run_notices.h"
#include "cli/search_texts.h"
#include "cli/serialized_hid_bus.h"
#include "cli/update_command.h"
#include "cli/update_history.h"
#include "cli/update_printers.h"
#include "cli/worst_result.h"
#include "common/keep_awake.h"
#include "device/bootloader_protocol.h"
#include "update/bootloader_search.h"
#include "update/wait_for_bootloader.h"

namespace updater::cli {

namespace {

std::vector<DeviceRun> FindDevices(CommandRun& run, HidBus& bus, KeepAwake& keepAwake,
                                   std::unique_ptr<AwakeHold>& switchHold, ScanReport& report, bool& sampleRefused) {
    std::vector<DeviceRun> devices;
    // Bootloaders already present are opened before any receiver is switched. The other way round,
    // this scan would meet the bootloaders that SwitchEveryReceiver already holds open in links of
    // their own.
    for (FoundDevice& found : OpenEveryBootloader(bus, run.product.profile.identityByte, {}, &run.stop, &report))
        devices.push_back({.found = std::move(found)});
    SwitchEveryReceiver(run, bus, keepAwake, switchHold, devices, report, sampleRefused);
    return devices;
}

// Nothing present at first: --wait waits for the first device as an update
// does (a receiver running its firmware switched on the way), then takes
// every one present.
std::vector<DeviceRun> WaitForDevices(CommandRun& run, HidBus& bus, KeepAwake& keepAwake,
                                      std::unique_ptr<AwakeHold>& switchHold, ScanReport& report,
                                      WaitResult& waited) {
    DeviceSession& session = run.session;
    // The search works on the session's own link, not on one made on `bus`, which is why that link
    // has to be closed before the devices are opened for the update.
    BootloaderSearch search(session.Link(), run.product.profile, run.product.package, session.ApplicationMode());
    BootloaderWait wait;
    // Multiplied before the cast, so that fractions of a second count: 2.5 gives 2500 ms, and only
    // what is below a millisecond is dropped.
    wait.waitMs = static_cast<std::uint64_t>(run.options.waitSeconds * 1000);
    wait.makeHotplug = [&session] { return session.MakeHotplugSource(); };
    wait.tell = {[&] {
                     std::cerr << WaitingNotice(run.program.product, run.options.waitSeconds,
                                                run.program.hasBootloaderEntry);
                 },
                 [&] {
                     // Paired with SwitchEnded in the last callback, so that the interruption
                     // handling knows when a switch is under way.
                     run.interruptions.SwitchStarting();
                     // The hold belongs to the caller and is taken once: one already taken while
                     // the devices were searched for is kept, and it outlasts this function.
                     if (!switchHold) switchHold = keepAwake.Hold();
                     if (!run.options.json)
                         std::cout << "Found the " << run.program.product
                                   << " running its firmware; asking it to restart into its bootloader." << std::endl;
                 },
                 [&](bool requestSent) { run.interruptions.SwitchEnded(requestSent); }};
    waited = WaitForBootloader(search, session.WaitClock(), wait, &report, &run.stop);
    // The empty list alone does not say why there is nothing; the caller reads that from `waited`.
    if (waited.result != Wait::kFound) return {};
    // Opened again in a link of its own, with the others present by now.
    session.Link().Close();
    std::vector<DeviceRun> devices;
    for (FoundDevice& found : OpenEveryBootloader(bus, run.product.profile.identityByte, {}, &run.stop, &report))
        devices.push_back({.found = std::move(found), .enteredBootloader = waited.enteredBootloader});
    return devices;
}

// One device's job, on its own thread, with its progress to `printer` and
// what goes wrong on `err`.
void UpdateDevice(CommandRun& run, DeviceRun& device, KeepAwake& keepAwake, UpdatePrinter& printer, std::ostream& err) {
    const RunStart started;
    // The open error has to be checked first: a busy device has no link either, and the next
    // branch would report it as a bootloader that did not come back.
    if (device.found.openError) {
        // Nothing was sent to it.
        const ScanReport::Unopened inUse{device.found.path, kBootloaderIds, *device.found.openError};
        const std::string text = DeviceInUseText(run.program, inUse);
        err << text << "\n";
        device.report = {.result = UpdateResult::kBusy, .error = text, .inUse = {inUse}};
        // Skips the RecordDeviceUpdate call below, as no update was attempted on this device.
        device.recorded = false;
    } else if (!device.found.link) {
        // Asked into its bootloader, and it did not come back.
        err << device.report.error << "\n"
            << "Unplug the " << run.program.product << ", plug it in again and run the update once more.\n";
    } else if (run.stop.Requested()) {
        // An interruption came before its turn: it is left as it was.
        err << "Interrupted before its update began; the device was not changed.\n";
        // The release was read when the device was opened, so the report can still give it
        // although the update never began.
        device.report = {.result = UpdateResult::kInterrupted,
                         .interruptionStatus = run.interruptions.FirstStatus(),
                         .releaseBefore = device.found.release,
                         .enteredBootloader = device.enteredBootloader};
    } else {
        // The link is only lent to the update; the DeviceRun goes on owning it, and it is closed
        // below.
        device.report = UpdateOpenBootloader(
            run, {*device.found.link, device.found.release, device.enteredBootloader, &keepAwake}, printer, err);
    }
    // Closed as soon as this device is done, as the DeviceRun itself lives until the whole run
    // ends. Busy devices and receivers that did not come back have no link.
    if (device.found.link) device.found.link->Close();
    // Flushed first, so that the device's messages come out ahead of its final result.
    err.flush();
    printer.Finished(device.report);
    if (device.recorded)
        RecordDeviceUpdate(run, {device.found.path, device.found.location}, device.report, started,
                           run.interruptions.Interrupted(), err);
}

// One device present: its update as `update` shows it, but for the summary.
void UpdateTheOnlyDevice(CommandRun& run, DeviceRun& device, KeepAwake& keepAwake) {
    // A JSON run gets the plain UpdatePrinter instead of the text one, to keep progress text out
    // of the JSON on standard output.
    const auto printer = run.options.json ? std::make_unique<UpdatePrinter>()
                                          : MakeUpdateTextPrinter(run.program, run.product.package,
                                                                  isatty(STDOUT_FILENO) == 1);
    UpdateDevice(run, device, keepAwake, *printer, std::cerr);
}

// Several: a row (or named lines) each, at most --jobs at once.
void UpdateEveryDevice(CommandRun& run, std::vector<DeviceRun>& devices, KeepAwake& keepAwake) {
    // Rows are redrawn in place, which needs a terminal that can erase lines. Output to a pipe, or
    // with TERM set to "dumb", falls back to named lines, and --json overrides both.
    const bool terminal = isatty(STDOUT_FILENO) == 1 && StandardOutputErasesLines();
    MultiProgress progress(std::cout, std::cerr,
                           run.options.json ? MultiProgress::Style::kQuiet
                           : terminal       ? MultiProgress::Style::kRows
                                            : MultiProgress::Style::kLines,
                           run.program.name, StandardOutputColumns);
    // Every row exists before the first job starts, so the rows follow the order of `devices` and
    // no job reads a row number that is not yet set.
    for (DeviceRun& device : devices) device.row = progress.Add(device.found.name);
    // Each job keeps a reference to its own element, so `devices` must not grow or shrink while
    // jobs run.
    RunJobs(devices.size(), run.options.jobs, [&](std::size_t i) {
        DeviceRun& device = devices[i];
        DeviceLines err([&](const std::string& line) { progress.Tell(device.row, line); });
        DeviceRowPrinter printer(run.program, run.product.package, progress, device.row);
        UpdateDevice(run, device, keepAwake, printer, err);
        // Comes after UpdateDevice because recording the update may still write to `err` after the
        // flush in there.
        err.Finish();
    });
    progress.Close();
}

}  // namespace

int RunUpdateAll(CommandRun& run) {
    const ProgramInfo& program = run.program;
    const auto keepAwake = MakeSystemKeepAwake(program.name, KeepAwakeReason(program.product));
    // Declared after keepAwake so that it is released before the object that gave it. It lives
    // until the return, which keeps the machine awake from the first switch through all the
    // updates.
    std::unique_ptr<AwakeHold> switchHold;
    // Every link of the run is on it: a job that fails asks the bus whether
    // its device is still there while others go on.
    SerializedHidBus bus(run.session.Bus());
    ScanReport report;
    bool sampleRefused = false;
    // Declared after `bus`, as the links inside refer to it and must be destroyed first.
    std::vector<DeviceRun> devices = FindDevices(run, bus, *keepAwake, switchHold, report, sampleRefused);
    WaitResult waited;
    // A refused device is present but may not be changed with sample firmware, so waiting is
    // skipped and the refusal becomes the result.
    if (devices.empty() && sampleRefused) waited.result = Wait::kSampleRefused;
    if (devices.empty() && !sampleRefused && run.options.waitSeconds > 0)
        devices = WaitForDevices(run, bus, *keepAwake, switchHold, report, waited);
    if (devices.empty()) {
        if (waited.result == Wait::kFound) waited.result = Wait::kNotFound;  // gone again before it was opened
        const UpdateReport nothing = NothingToUpdate(run, waited, report);
        // The exchange stands first so that the result is claimed in text mode too, not just when
        // JSON is printed.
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

    // Busy devices and receivers that did not come back count as well: one bootloader beside one
    // busy device already takes the display for several.
    if (devices.size() == 1)
        UpdateTheOnlyDevice(run, devices.front(), *keepAwake);
    else
        UpdateEveryDevice(run, devices, *keepAwake);

    // The status is taken from the same device as the worst result. With one device verified and
    // one busy, the busy one sets both; if all are verified, the status stays 0.
    UpdateResult worst = UpdateResult::kVerified;
    int status = 0;
    for (const DeviceRun& device : devices) {
        if (!IsWorse(device.report.result, worst)) continue;
        worst = device.report.result;
        status = device.report.ExitStatus();
    }
    const std::string summary = Summary(devices);
    // If the result was already claimed, nothing more is printed here, but the status is still
    // returned.
    if (!run.resultClaimed.exchange(true)) {
        if (run.options.json)
            PrintJson(AllJson(run, worst, status, summary, devices));
        else
            std::cout << summary << (worst == UpdateResult::kVerified ? "." : "") << std::endl;
    }
    return status;
}

// Prints only for --json; in text mode this adds nothing to the output.
void UpdateAllInterruptedBeforeFlashing(const InterruptedRun& run) {
    if (run.options.json) PrintJson(AllInterruptedJson(run));
}

}  // namespace updater::cli
