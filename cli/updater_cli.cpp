#include "cli/updater_cli.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "app/permission_hint.h"
#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/interruptions.h"
#include "cli/run_notices.h"
#include "common/system_clock.h"
#include "device/bootloader_link.h"
#include "device/bootloader_protocol.h"
#include "device/system_hid_bus.h"
#include "device/tracing_hid_bus.h"
#include "device/system_hotplug_source.h"
#include "emulated/emulated_hid_bus.h"
#include "emulated/emulated_hotplug_source.h"
#include "emulated/looks_real_hid_bus.h"
#include "firmware/release_word.h"
#include "update/update_firmware.h"
#include "update/update_messages.h"

namespace updater::cli {

namespace {

// The engine's progress and result on the console. The result counts as
// acknowledged once it is printed: only then does the finish command go out.
class ConsoleUpdateSink final : public UpdateSink {
public:
    ConsoleUpdateSink(ConsoleView& view, Interruptions& interruptions)
        : m_view(view), m_interruptions(interruptions) {}
    void FlashingStarted() override { m_interruptions.FlashingStarted(); }
    void ProgressStarted(int range) override {
        m_view.SetProgressRange(0, range);
        m_view.SetProgressStep(1);
        m_view.SetProgressPos(0);
    }
    void ProgressStep() override { m_view.ProgressStepIt(); }
    void Verified(const UpdateOutcome& outcome) override {
        m_view.ShowMessageBox(SuccessMessage(outcome), kCaptionOk);
    }

private:
    ConsoleView& m_view;
    Interruptions& m_interruptions;
};

// Set by the test environment only: the emulated device then presents itself
// as a real one, to check what a build refuses to do to real devices.
constexpr const char* kLooksRealVariable = "UPDATER_TEST_EMULATED_LOOKS_REAL";

class UpdaterCli {
public:
    UpdaterCli(const ProgramInfo& program, const Product& product, const Options& options)
        : m_program(program),
          m_product(product),
          m_profile(product.profile),
          m_package(product.package),
          m_options(options),
          m_view(std::cout, std::cerr,
                 {isatty(STDOUT_FILENO) == 1 && !options.json, options.allowDowngrade, options.json}),
          m_interruptions(
              m_stop, [this](int status) { QuitBeforeFlashing(status); },
              [](const std::string& line) { std::cerr << line << std::endl; }) {}

    int Run() {
        OpenBus();
        m_link = std::make_unique<BootloaderLink>(*m_bus);
        return m_options.command == Command::kList ? List() : Update();
    }

    // The emulated device of the run, for what is reported after it.
    const EmulatedDevice* EmulatedDeviceUsed() const { return m_device.get(); }

private:
    bool Emulated() const { return m_options.emulate || m_options.emulateApplicationMode; }

    void OpenBus() {
        if (Emulated()) {
            EmulatedDeviceConfig config;
            config.identityByte = m_options.identityByte.value_or(m_profile.identityByte);
            config.blockCount = m_profile.blockCount;
            HoldPackageImage(config, m_package,
                             m_options.deviceRelease.value_or((m_package.fileRelease - 1) & 0xFFFF));
            config.faults = m_options.faults;
            config.startsInApplicationMode = m_options.emulateApplicationMode;
            m_device = std::make_shared<EmulatedDevice>(m_clock, std::move(config));
            m_emulatedBus = std::make_unique<EmulatedHidBus>();
            m_emulatedBus->AddDevice(m_device);
            m_bus = m_emulatedBus.get();
            if (const char* looksReal = std::getenv(kLooksRealVariable); looksReal && *looksReal == '1') {
                m_looksRealBus = std::make_unique<LooksRealHidBus>(*m_bus);
                m_bus = m_looksRealBus.get();
            }
        } else {
            m_systemBus = MakeSystemHidBus();
            m_bus = m_systemBus.get();
        }
        if (m_options.trace) {
            m_tracingBus = std::make_unique<TracingHidBus>(*m_bus, *m_options.trace);
            m_bus = m_tracingBus.get();
        }
    }

    enum class Search { kFound, kNotFound, kNoBootloaderAfterEntry, kSampleRefused };

    // An interruption before flashing: nothing of the device has changed.
    void QuitBeforeFlashing(int status) {
        if (m_outputClaimed.exchange(true)) return;  // the result is being printed already
        const std::string text = "Interrupted before the update began; the device was not changed.";
        if (m_options.json) {
            nlohmann::ordered_json json;
            json["command"] = m_options.command == Command::kList ? "list" : "update";
            json["product"] = ProductName();
            json["result"] = "interrupted";
            json["exit_status"] = status;
            json["error"] = text;
            PrintJson(json);
        }
        std::cerr << text << std::endl;
        std::fflush(nullptr);
        std::_Exit(status);
    }

    // Searches once, or once a second until --wait runs out. The receiver
    // found running its firmware is asked into its bootloader, which then
    // has kBootloaderAppearSeconds (or the rest of --wait) to appear.
    Search FindBootloader(ScanReport& report) {
        const auto deadline = m_clock.NowMs() + static_cast<std::uint64_t>(m_options.waitSeconds * 1000);
        std::unique_ptr<HotplugSource> hotplug;
        for (bool told = false;; told = true) {
            report = {};
            if (Identify(report)) return Search::kFound;
            if (const ApplicationMode* appMode = m_product.applicationMode) {
                if (auto device = appMode->find(*m_bus, &report)) {
                    // In its bootloader a real receiver could only be refused
                    // sample firmware: leave it running its own.
                    if (!m_package.MayChange(device->IsEmulated())) return Search::kSampleRefused;
                    return EnterAndWait(std::move(device), report, deadline);
                }
            }
            if (m_clock.NowMs() >= deadline) return Search::kNotFound;
            if (!told) {
                std::cerr << WaitingNotice(ProductName(), m_options.waitSeconds, HasApplicationMode());
                // A device that arrives is searched for at once, not at the next second.
                hotplug = Emulated() ? std::unique_ptr<HotplugSource>(
                                           std::make_unique<EmulatedHotplugSource>(*m_emulatedBus, m_clock))
                                     : MakeSystemHotplugSource(m_clock);
                if (hotplug) hotplug->Start([this] { m_wake.Request(); });
            }
            const auto left = deadline - std::min(deadline, m_clock.NowMs());
            m_clock.SleepFor(static_cast<std::uint32_t>(std::min<std::uint64_t>(1000, left)), &m_wake);
            m_wake.Reset();
        }
    }

    bool Identify(ScanReport& report) {
        m_identifiedRelease = FindBootloaderDevice(*m_link, m_profile.identityByte, nullptr, &report);
        return m_identifiedRelease.has_value();
    }

    Search EnterAndWait(HidDeviceHandle device, ScanReport& report, std::uint64_t deadline) {
        if (!m_options.json)
            std::cout << "Found the " << ProductName()
                      << " running its firmware; asking it to restart into its bootloader." << std::endl;
        m_product.applicationMode->enter(std::move(device), m_link->OutReport(), Emulated(), nullptr);
        const auto appear = m_clock.NowMs() + static_cast<std::uint64_t>(kBootloaderAppearSeconds * 1000);
        const auto until = std::max(deadline, appear);
        for (;;) {
            m_clock.SleepFor(1000);
            report = {};
            if (Identify(report)) return Search::kFound;
            if (m_clock.NowMs() >= until) return Search::kNoBootloaderAfterEntry;
        }
    }

    std::string ProductName() const { return std::string(m_profile.name); }
    bool HasApplicationMode() const { return m_product.applicationMode != nullptr; }

    std::string NoDeviceText() const {
        if (HasApplicationMode())
            return "No " + ProductName() + " was found, neither in its bootloader (USB id 0079:1836) "
                   "nor running its firmware.";
        return "No " + ProductName() + " in its bootloader was found (USB id 0079:1836).";
    }

    std::string NoBootloaderAfterEntryText() const {
        return "The " + ProductName() + " was asked to restart into its bootloader, but the bootloader did not appear.";
    }

    // What was found instead: a bootloader that is the other product's, or
    // one that did not answer.
    std::string RefusedText(const ScanReport& report) const {
        std::string text;
        for (const auto& refused : report.refused) {
            text += "  " + refused.path + ": ";
            if (!refused.identity) {
                text += "a bootloader that did not answer\n";
                continue;
            }
            const DeviceProfile* other = *refused.identity == kReceiverProfile.identityByte ? &kReceiverProfile
                                         : *refused.identity == kGamepadProfile.identityByte ? &kGamepadProfile
                                                                                              : nullptr;
            char identity[16];
            std::snprintf(identity, sizeof identity, "0x%02X", static_cast<unsigned>(*refused.identity));
            text += other ? "the " + std::string(other->name) + "'s bootloader (identity " + identity + ")\n"
                          : "a bootloader of another product (identity " + std::string(identity) + ")\n";
        }
        return text;
    }

    int NoDevice(const ScanReport& report) {
        std::cerr << NoDeviceText() << "\n";
        if (const std::string refused = RefusedText(report); !refused.empty()) {
            std::cerr << "Found instead, and left alone:\n" << refused;
            return kExitNoDevice;
        }
        std::string hint = PermissionHint(report);
        if (!hint.empty()) {
            std::cerr << hint;
        } else {
            std::cerr << "Connect the " << ProductName() << (HasApplicationMode() ? "" : " in its bootloader mode")
                      << " and run again, or give --wait SECONDS to wait for it.\n";
        }
        return kExitNoDevice;
    }

    int Update() {
        ScanReport report;
        switch (FindBootloader(report)) {
        case Search::kFound:
            break;
        case Search::kNotFound:
            return Finish(NoDevice(report), "no-device", std::nullopt, {}, NoDeviceText());
        case Search::kNoBootloaderAfterEntry:
            std::cerr << NoBootloaderAfterEntryText() << "\nUnplug the " << ProductName()
                      << ", plug it in again and run the update once more.\n";
            return Finish(kExitNoBootloaderAfterEntry, "no-bootloader-after-entry", std::nullopt, {},
                          NoBootloaderAfterEntryText());
        case Search::kSampleRefused:
            std::cerr << "Found the " << ProductName() << " running its firmware.\n" << kMsgSampleRefused << "\n";
            return Finish(kExitSampleRefused, "sample-refused", std::nullopt, {}, kMsgSampleRefused);
        }
        const std::uint32_t deviceRelease = *m_identifiedRelease;
        if (!m_options.json)
            std::cout << "Found the " << ProductName() << " bootloader, release " << FormatRelease(deviceRelease)
                      << "; installing " << FormatRelease(m_package.fileRelease) << "." << std::endl;

        ConsoleUpdateSink sink(m_view, m_interruptions);
        const UpdateOutcome outcome = UpdateFirmware(
            *m_link, {m_package, m_profile, deviceRelease, m_options.allowDowngrade}, sink, &m_stop);
        m_view.FinishProgressLine();
        if (outcome.result != UpdateResult::kVerified)
            m_view.ShowMessageBox(MessageForStep(outcome.failedStep), kCaptionError);
        switch (outcome.result) {
        case UpdateResult::kVerified:
            if (!outcome.finishSent)
                std::cerr << "The device was not told to start its new firmware: unplug it and plug it in again.\n";
            return Finish(kExitOk, "verified", deviceRelease, outcome);
        case UpdateResult::kStopped:
            return Finish(m_interruptions.StoppedStatus(), "interrupted", deviceRelease, outcome);
        case UpdateResult::kFailed:
            if (!m_link->StillPresent())
                std::cerr << "The device was removed during the update. Plug it in again (it starts in its "
                             "bootloader) and run the update again.\n";
            else
                std::cerr << "The update did not complete. The device stays in its bootloader; run the update "
                             "again.\n";
            return Finish(kExitUpdateFailed, "failed", deviceRelease, outcome);
        case UpdateResult::kDowngradeRefused:
            std::cerr << "The device has release " << FormatRelease(outcome.releaseBefore) << ", newer than "
                      << FormatRelease(m_package.fileRelease)
                      << " in this program. Use --allow-downgrade to install the older release anyway.\n";
            return Finish(kExitDowngradeRefused, "downgrade-refused", deviceRelease, outcome);
        case UpdateResult::kSampleRefused:
            return Finish(kExitSampleRefused, "sample-refused", deviceRelease, outcome);
        }
        return kExitUpdateFailed;
    }

    // `error`: the failure's text where the device showed no message.
    int Finish(int status, const char* result, std::optional<std::uint32_t> releaseBefore,
               const UpdateOutcome& outcome, const std::string& error = {}) {
        if (m_outputClaimed.exchange(true) || !m_options.json) return status;
        nlohmann::ordered_json json;
        json["command"] = "update";
        json["product"] = ProductName();
        json["result"] = result;
        json["exit_status"] = status;
        json["release_before"] = releaseBefore ? nlohmann::ordered_json(Hex16(*releaseBefore)) : nullptr;
        json["release_after"] = status == kExitOk && outcome.releaseAfter
                                    ? nlohmann::ordered_json(Hex16(*outcome.releaseAfter))
                                    : nullptr;
        if (status == kExitOk && !outcome.releaseAfter) json["release_after_note"] = kMsgReleaseNotReadBack;
        json["file_release"] = Hex16(m_package.fileRelease);
        json["checksum"] = status == kExitOk ? nlohmann::ordered_json(Hex32(outcome.checksumTotal)) : nullptr;
        json["finish_sent"] = outcome.finishSent;
        const bool messageIsError = status != kExitOk && !m_view.LastMessage().empty();
        json["message"] = m_view.LastMessage().empty() ? nullptr : nlohmann::ordered_json(m_view.LastMessage());
        json["error"] = messageIsError                        ? nlohmann::ordered_json(m_view.LastMessage())
                        : status != kExitOk && !error.empty() ? nlohmann::ordered_json(error)
                                                              : nullptr;
        PrintJson(json);
        return status;
    }

    int List() {
        ScanReport report;
        std::vector<std::uint32_t> releases;
        DeviceMatch match;
        match.ids = kBootloaderIds;
        match.accept = [&](HidIds, const std::string&) {
            auto release = QueryDeviceIdentity(*m_link, m_profile.identityByte);
            if (release) releases.push_back(*release);
            return release.has_value();
        };
        match.collectAll = true;
        ScanForDevice(*m_bus, m_link->Handle(), match, &report);
        // The scan records matched interfaces in the order it accepted them.
        std::vector<std::pair<std::string, std::uint32_t>> found;
        std::size_t next = 0;
        for (const auto& examined : report.examined)
            if (examined.matched && next < releases.size()) found.emplace_back(examined.path, releases[next++]);

        std::vector<ScanReport::Examined> running;
        if (const ApplicationMode* appMode = m_product.applicationMode) {
            ScanReport appReport;
            DeviceMatch app;
            app.ids = appMode->applicationModeIds;
            app.collectAll = true;
            HidDeviceHandle appDevice;
            ScanForDevice(*m_bus, appDevice, app, &appReport);
            for (const auto& examined : appReport.examined)
                if (examined.matched) running.push_back(examined);
            for (const auto& unopened : appReport.unopened)
                if (unopened.ids && appMode->applicationModeIds.Contains(*unopened.ids)) report.unopened.push_back(unopened);
        }

        const int status = found.empty() && running.empty() ? kExitNoDevice : kExitOk;
        if (m_outputClaimed.exchange(true)) return status;
        if (m_options.json) {
            PrintListJson(found, running, report, status);
        } else {
            PrintListText(found, running, report);
        }
        return status;
    }

    static std::string IdsText(const std::optional<HidIds>& ids) {
        if (!ids) return "????:????";
        char text[16];
        std::snprintf(text, sizeof text, "%04x:%04x", ids->vendorId, ids->productId);
        return text;
    }

    bool EntryRequestIsSample() const {
        return m_product.applicationMode && m_product.applicationMode->entryRequestIsSample;
    }

    void PrintListText(const std::vector<std::pair<std::string, std::uint32_t>>& found,
                       const std::vector<ScanReport::Examined>& running, const ScanReport& report) {
        if (found.empty()) {
            std::cout << "No " << ProductName() << " bootloader is present.\n";
        } else {
            std::cout << ProductName() << " bootloaders:\n";
            for (const auto& [path, release] : found) std::cout << "  " << path << "  " << FormatRelease(release) << "\n";
        }
        if (HasApplicationMode()) {
            if (!running.empty()) {
                std::cout << ProductName() << " running its firmware (update switches it into its bootloader):\n";
                for (const auto& r : running) std::cout << "  " << r.path << "  " << IdsText(r.ids) << "\n";
            }
            if (EntryRequestIsSample())
                std::cerr << "Note: this build carries sample values for the request that switches the receiver "
                             "into its bootloader; that switch is unproven on real receivers.\n";
        }
        if (!report.unopened.empty()) {
            std::cout << "Could not be opened:\n";
            for (const auto& u : report.unopened)
                std::cout << "  " << u.path << "  " << IdsText(u.ids) << "  " << DescribeOpenError(u.error) << "\n";
        }
        if (m_options.listAll) {
            std::cout << "HID interfaces examined: " << report.examined.size() << "\n";
            for (const auto& e : report.examined)
                std::cout << "  " << e.path << "  " << IdsText(e.ids) << "  "
                          << (e.matched ? "matched" : e.opened ? "opened, not ours" : "not opened") << "\n";
        }
        std::string hint = PermissionHint(report);
        if (!hint.empty()) std::cerr << hint;
    }

    void PrintListJson(const std::vector<std::pair<std::string, std::uint32_t>>& found,
                       const std::vector<ScanReport::Examined>& running, const ScanReport& report, int status) {
        nlohmann::ordered_json json;
        json["command"] = "list";
        json["product"] = ProductName();
        json["exit_status"] = status;
        json["error"] = status == kExitOk ? nullptr : nlohmann::ordered_json(NoDeviceText());
        json["file_release"] = Hex16(m_package.fileRelease);
        json["bootloaders"] = nlohmann::ordered_json::array();
        for (const auto& [path, release] : found)
            json["bootloaders"].push_back({{"path", path}, {"release", Hex16(release)}, {"shown", FormatRelease(release)}});
        if (HasApplicationMode()) {
            json["application_mode"] = nlohmann::ordered_json::array();
            for (const auto& r : running) json["application_mode"].push_back({{"path", r.path}, {"ids", IdsText(r.ids)}});
            json["entry_request_sample"] = EntryRequestIsSample();
        }
        json["unopened"] = nlohmann::ordered_json::array();
        for (const auto& u : report.unopened)
            json["unopened"].push_back({{"path", u.path}, {"ids", IdsText(u.ids)}, {"why", DescribeOpenError(u.error)}});
        if (m_options.listAll) {
            json["examined"] = nlohmann::ordered_json::array();
            for (const auto& e : report.examined)
                json["examined"].push_back(
                    {{"path", e.path}, {"ids", IdsText(e.ids)}, {"opened", e.opened}, {"matched", e.matched}});
        }
        PrintJson(json);
    }

    const ProgramInfo& m_program;
    const Product& m_product;
    const DeviceProfile& m_profile;
    const FirmwarePackage& m_package;
    const Options& m_options;
    SystemClock m_clock;
    ConsoleView m_view;
    std::shared_ptr<EmulatedDevice> m_device;
    std::unique_ptr<EmulatedHidBus> m_emulatedBus;
    std::unique_ptr<HidBus> m_systemBus;
    std::unique_ptr<TracingHidBus> m_tracingBus;
    std::unique_ptr<LooksRealHidBus> m_looksRealBus;
    StopSignal m_stop;
    StopSignal m_wake;  // a HID device came or went while waiting
    std::atomic<bool> m_outputClaimed{false};
    Interruptions m_interruptions;
    HidBus* m_bus = nullptr;
    std::unique_ptr<BootloaderLink> m_link;
    std::optional<std::uint32_t> m_identifiedRelease;
};

}  // namespace

int RunUpdaterCli(const ProgramInfo& program, const Product& product, int argc, char** argv) {
    IgnoreBrokenPipes();
    ParseResult parsed = ParseCommandLine(program, argc, argv);
    if (!parsed.options) return parsed.exitStatus;
    UpdaterCli cli(program, product, *parsed.options);
    const int status = cli.Run();
    ReportAfterRun(program, *parsed.options, cli.EmulatedDeviceUsed(), std::cerr);
    return status;
}

}  // namespace updater::cli
