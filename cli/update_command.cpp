#include "cli/update_command.h"

#include <unistd.h>

#include <iostream>

#include "cli/device_columns.h"
#include "cli/device_in_use.h"
#include "cli/device_session.h"
#include "cli/exit_codes.h"
#include "cli/fault_option.h"
#include "cli/interruptions.h"
#include "cli/given_options.h"
#include "cli/run_notices.h"
#include "cli/search_texts.h"
#include "cli/update_history.h"
#include "cli/update_printers.h"
#include "common/keep_awake.h"
#include "device/device_name.h"
#include "device/permission_advice.h"
#include "firmware/release_word.h"
#include "update/bootloader_search.h"
#include "update/failure_place_text.h"
#include "update/update_messages.h"
#include "update/wait_for_bootloader.h"

namespace updater::cli {

namespace {

void AddOptions(CLI::App& app, GivenOptions& given, const ProgramInfo& program) {
    AddUpdateOptions(app, given, true);
    AddDeviceOptions(app, given, program);
}

std::string Footer(const ProgramInfo& program) {
    std::string statuses =
        "Exit status:\n"
        "  0  the update was verified\n"
        "  1  the update failed; the device's message is on standard error\n"
        "  2  usage error, or several bootloaders of this product are present and --device chose none\n"
        "  3  no device of this product was found (with --device: none there)\n"
        "  4  the device has a newer release (see --allow-downgrade)\n"
        "  5  refused: this build carries sample firmware and updates only the emulated device\n";
    if (program.hasBootloaderEntry)
        statuses += "  6  the bootloader did not appear after the receiver was asked to enter it\n";
    statuses += "  7  the " + program.product + " is in use by another program; nothing was sent to it\n";
    return FaultHelp({program.blockCount, program.hasBootloaderEntry}, FaultScope::kUpdate) + "\n" + statuses;
}

// Whether a device running its firmware may be switched: none is chosen, or
// one is chosen by where it is plugged in, which its bootloader keeps.
bool SwitchesChosen(const Options& options) {
    return !options.devicePath || IsLocationName(*options.devicePath);
}

// The engine's progress and result, to the printer. The result counts as
// acknowledged once it is printed: only then does the finish command go out.
// The update is announced, and its progress shown, only once the release
// gate has let it go ahead: a refused downgrade installs nothing.
class CliUpdateSink final : public UpdateSink {
public:
    // Keeps references to the printer and the interruptions, so both must outlive the sink; the
    // release is copied.
    CliUpdateSink(UpdatePrinter& printer, Interruptions& interruptions, std::uint32_t deviceRelease)
        : m_printer(printer), m_interruptions(interruptions), m_deviceRelease(deviceRelease) {}
    void FlashingStarted() override {
        m_printer.Installing(m_deviceRelease);
        m_printer.ProgressStarted(m_range);
        m_interruptions.FlashingStarted();
    }
    void ProgressStarted(int range) override { m_range = range; }
    void ProgressStep() override { m_printer.ProgressStep(); }
    void Verified(const UpdateOutcome& outcome) override { m_printer.Verified(outcome); }

private:
    UpdatePrinter& m_printer;
    Interruptions& m_interruptions;
    std::uint32_t m_deviceRelease;
    // Holds the range from ProgressStarted until FlashingStarted passes it to the printer. If
    // flashing started first, the printer would be given 0.
    int m_range = 0;
};

// Several of ours and none chosen: each with the release it reported, and
// how to choose.
UpdateReport NotChosen(const ProgramInfo& program, WaitResult found) {
    const std::string text = SeveralBootloadersText(program);
    std::cerr << text << "\n";
    for (const auto& candidate : found.candidates)
        std::cerr << "  " << PathAndPlace(candidate.path, candidate.location) << "  " << FormatRelease(candidate.release)
                  << "\n";
    std::cerr << InUseLines(found.inUse);
    if (found.enteredBootloader) std::cerr << LeftInBootloaderText(program) << "\n";
    return {.result = UpdateResult::kDeviceNotChosen,
            .error = text,
            .enteredBootloader = found.enteredBootloader,
            .candidates = std::move(found.candidates),
            .inUse = std::move(found.inUse)};
}

// No device was found: the interfaces of ours (their ids known) that are
// present but could not be opened, with the system's reason, go to the
// report's JSON; those that failed for another reason than permission
// (which the advice covers) are told on standard error.
UpdateReport NoDevice(std::string text, const ScanReport& report) {
    UpdateReport ended{.result = UpdateResult::kNoDevice, .error = std::move(text)};
    std::vector<ScanReport::Unopened> unexplained;
    for (const auto& unopened : report.unopened) {
        if (!unopened.ids) continue;
        ended.unopened.push_back(unopened);
        if (unopened.error.kind != OpenErrorKind::kPermissionDenied) unexplained.push_back(unopened);
    }
    if (!unexplained.empty()) std::cerr << "Could not be opened:\n" << UnopenedText(unexplained);
    return ended;
}

// The bootloader --device chose is not there (or is not ours).
UpdateReport ChosenAbsent(const ProgramInfo& program, const std::string& path, const ScanReport& report) {
    const std::string text = NoDeviceAtText(program, path);
    std::cerr << text << "\n";
    UpdateReport ended = NoDevice(text, report);
    if (const std::string instead = FoundInsteadText(report); !instead.empty())
        std::cerr << "Found instead, and left alone:\n" << instead;
    else if (const std::string advice = SystemPermissionAdvice(report.NotAllowed()); !advice.empty())
        std::cerr << advice;
    else
        std::cerr << "Run " << program.name << " list to see the bootloaders present.\n";
    return ended;
}

// Nothing to update: says why on standard error.
UpdateReport SearchEnded(const CommandRun& run, WaitResult found, const ScanReport& report) {
    const ProgramInfo& program = run.program;
    const double waitedSeconds = run.options.waitSeconds;
    if (found.result == Wait::kSeveral) return NotChosen(program, std::move(found));
    if (found.result == Wait::kBusy) return InUseEnded(program, std::move(found.inUse), found.enteredBootloader);
    if (found.result == Wait::kNotFound && run.options.devicePath)
        return ChosenAbsent(program, *run.options.devicePath, report);
    switch (found.result) {
    case Wait::kNoBootloaderAfterEntry: {
        // Name what answered instead, as when nothing was found.
        const std::string instead = FoundInsteadText(report);
        const std::string text =
            instead.empty() ? NoBootloaderAfterEntryText(program) : OtherBootloaderAfterEntryText(program);
        std::cerr << text << "\n";
        if (!instead.empty()) std::cerr << "Found instead, and left alone:\n" << instead;
        std::cerr << "Unplug the " << program.product << ", plug it in again and run the update once more.\n";
        return {.result = UpdateResult::kNoBootloaderAfterEntry, .error = text, .enteredBootloader = true};
    }
    case Wait::kSampleRefused:
        std::cerr << "Found the " << program.product << " running its firmware.\n" << kMsgSampleRefused << "\n";
        return {.result = UpdateResult::kSampleRefused, .error = kMsgSampleRefused};
    case Wait::kNotFound:
    case Wait::kFound:
    case Wait::kSeveral:
    case Wait::kBusy:
        break;
    }
    std::cerr << NoDeviceText(program) << "\n";
    UpdateReport ended = NoDevice(NoDeviceText(program), report);
    if (const std::string instead = FoundInsteadText(report); !instead.empty()) {
        std::cerr << "Found instead, and left alone:\n" << instead;
    } else if (const std::string advice = SystemPermissionAdvice(report.NotAllowed()); !advice.empty()) {
        std::cerr << advice;
    } else {
        std::cerr << "Connect the " << program.product << (program.hasBootloaderEntry ? "" : " in its bootloader mode")
                  << (waitedSeconds > 0 ? " and run again.\n"
                                        : " and run again, or give --wait SECONDS to wait for it.\n");
    }
    return ended;
}

// The engine's result: says on standard error what went wrong and what to do.
UpdateReport UpdateEnded(const CommandRun& run, const UpdateOutcome& outcome, bool enteredBootloader) {
    const UpdateResult result = outcome.Result();
    if (result != UpdateResult::kVerified) std::cerr << DeviceMessage(outcome) << std::endl;
    if (const std::string place = FailurePlaceText(outcome); !place.empty()) std::cerr << place << std::endl;
    switch (result) {
    case UpdateResult::kVerified:
        if (!outcome.finishSent)
            std::cerr << "The device was not told to start its new firmware: unplug it and plug it in again.\n";
        break;
    case UpdateResult::kFailed:
        if (outcome.blocksVerified)
            // The image is whole; only what came after it failed. A replug
            // starts it, unless the device did not take the image after all.
            std::cerr << "Every block was verified, but the device did not take the release query. Unplug it and "
                         "plug it in again; run the update again only if it stays in its bootloader.\n";
        else if (!run.session.Link().StillPresent())
            std::cerr << "The device was removed during the update. Plug it in again (it starts in its "
                         "bootloader) and run the update again.\n";
        else
            // See kMsgStopped: a replug first, as the run may have been cut inside a block.
            std::cerr << "The update did not complete. The device stays in its bootloader; unplug it, plug it "
                         "in again and run the update again.\n";
        break;
    case UpdateResult::kDowngradeRefused:
        std::cerr << "The device has release " << FormatRelease(outcome.releaseBefore) << ", newer than "
                  << FormatRelease(run.product.package.fileRelease)
                  << " in this program. Use --allow-downgrade to install the older release anyway.\n";
        if (enteredBootloader) std::cerr << LeftInBootloaderText(run.program) << "\n";
        break;
    case UpdateResult::kInterrupted:
    case UpdateResult::kSampleRefused:
    case UpdateResult::kNoDevice:
    case UpdateResult::kDeviceNotChosen:
    case UpdateResult::kNoBootloaderAfterEntry:
    case UpdateResult::kBusy:
        break;
    }
    // The release the engine went by: its own read before flashing, where
    // the device answered it, as the history keeps it.
    return {.result = result,
            .interruptionStatus = run.interruptions.StoppedStatus(),
            .releaseBefore = outcome.releaseBefore,
            .outcome = outcome,
            .enteredBootloader = enteredBootloader};
}

UpdateReport Update(CommandRun& run, UpdatePrinter& printer) {
    const ProgramInfo& program = run.program;
    DeviceSession& session = run.session;
    BootloaderSearch search(session.Link(), run.product.profile, run.product.package, session.ApplicationMode());
    search.Choose({run.options.devicePath.value_or(""), true});
    ScanReport report;
    // Emulated runs hold it too: they rehearse a real update.
    const auto keepAwake = MakeSystemKeepAwake(program.name, KeepAwakeReason(program.product));
    // The receiver's switch to its bootloader is part of the flash: held from
    // its request to the end of the run, whatever ends it.
    std::unique_ptr<AwakeHold> switchHold;
    BootloaderWait wait;
    wait.waitMs = static_cast<std::uint64_t>(run.options.waitSeconds * 1000);
    wait.makeHotplug = [&session] { return session.MakeHotplugSource(); };
    wait.tell = {[&] {
                     // A chosen bootloader is waited for alone: nothing running its firmware is switched.
                     std::cerr << WaitingNotice(program.product, run.options.waitSeconds,
                                                program.hasBootloaderEntry && SwitchesChosen(run.options));
                 },
                 [&] {
                     run.interruptions.SwitchStarting();
                     if (!switchHold) switchHold = keepAwake->Hold();
                     printer.Switching();
                 },
                 [&](bool requestSent) { run.interruptions.SwitchEnded(requestSent); }};
    wait.tell.inUse = [&](const std::vector<ScanReport::Unopened>& inUse) {
        std::cerr << InUseWaitingNotice(program, inUse, run.options.waitSeconds);
    };
    WaitResult found = WaitForBootloader(search, session.WaitClock(), wait, &report, &run.stop);
    if (found.result != Wait::kFound) return SearchEnded(run, std::move(found), report);

    const std::uint32_t deviceRelease = *found.release;
    run.bootloaderSeen.Set(session.Link().Path(), deviceRelease, session.Link().Location());
    CliUpdateSink sink(printer, run.interruptions, deviceRelease);
    const UpdateOutcome outcome = UpdateFirmware(
        session.Link(), {run.product.package, run.product.profile, deviceRelease, run.options.allowDowngrade, keepAwake.get()},
        sink,
        &run.stop);
    printer.ProgressEnded();
    return UpdateEnded(run, outcome, found.enteredBootloader);
}

int Run(CommandRun& run) {
    const RunStart started;
    const auto printer = run.options.json
                             ? MakeUpdateJsonPrinter(run.program, run.product.package)
                             : MakeUpdateTextPrinter(run.program, run.product.package, isatty(STDOUT_FILENO) == 1);
    const UpdateReport report = Update(run, *printer);
    if (!run.resultClaimed.exchange(true)) printer->Finished(report);
    RecordUpdate(run, report, started, run.interruptions.Interrupted(), std::cerr);
    return report.ExitStatus();
}

// An interruption before flashing: the update's JSON has every field even
// so, with the release once the bootloader has reported it. Nothing was
// flashed: no outcome, so no block verified and no finish. An update that
// had reached the bootloader is an attempt to remember.
void InterruptedBeforeFlashing(const InterruptedRun& run) {
    if (run.options.json)
        PrintUpdateJson(run.program, run.product.package,
                        {.result = UpdateResult::kInterrupted,
                         .interruptionStatus = run.exitStatus,
                         .releaseBefore = run.bootloader ? std::optional(run.bootloader->release) : std::nullopt,
                         .error = run.text,
                         .enteredBootloader = run.enteredBootloader});
    if (run.bootloader) RecordInterruptedBeforeFlashing(run, std::cerr);
}

}  // namespace

Command UpdateCommand() {
    return {"update", "Find the device, flash the packaged firmware and verify it (default)", AddOptions, Footer,
            nullptr, nullptr, Run, InterruptedBeforeFlashing};
}

}  // namespace updater::cli
