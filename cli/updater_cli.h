// The command-line front end, on the same dialog object and core as the
// dialog programs. Each *_updater_cli program instantiates it for its one
// profile.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/program_state.h"
#include "app/update_firmware_dlg.h"
#include "bootentry/app_mode_ids.h"
#include "bootentry/rumble_port.h"
#include "cli/cli_options.h"
#include "cli/console_view.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "cli/permission_hint.h"
#include "cli/run_notices.h"
#include "cli/system_hid_bus.h"
#include "cli/system_rumble_port.h"
#include "common/system_clock.h"
#include "device/bootloader_protocol.h"
#include "device/tracing_hid_bus.h"
#include "emulated/emulated_hid_bus.h"
#include "firmware/release_word.h"

#if defined(UPDATER_ENTRY_REQUEST_CONFIGURED)
#include "bootentry/entry_request.h"
#endif

namespace updater::cli {

// How long the receiver's bootloader may take to appear after the entry
// request, unless --wait gives longer.
inline constexpr double kBootloaderAppearSeconds = 10;

template <class Profile>
class UpdaterCli {
public:
    UpdaterCli(const ProgramInfo& program, const Options& options)
        : m_program(program),
          m_options(options),
          m_view(std::cout, std::cerr,
                 {isatty(STDOUT_FILENO) == 1 && !options.json, options.allowDowngrade, options.json}) {}

    int Run() {
        if (!OpenBus()) return kExitUsage;
        if constexpr (Profile::kSwitchApplicationMode) {
            if (!Emulated()) m_rumble = MakeSystemRumblePort();
        }
        m_dlg = std::make_unique<CUpdateFirmwareDlg<Profile>>(
            DialogPorts{*m_bus, m_clock, m_view, m_rumble.get()});
        int status = m_options.command == Command::kList ? List() : Update();
        m_dlg.reset();
        return status;
    }

    // The emulated device of the run, for what is reported after it.
    const EmulatedDevice* EmulatedDeviceUsed() const { return m_device.get(); }

private:
    bool Emulated() const { return m_options.emulate || m_options.emulateApplicationMode; }

    bool OpenBus() {
        if (Emulated()) {
            const auto& package = Profile::Package();
            EmulatedDeviceConfig config;
            config.identityByte = m_options.identityByte.value_or(Profile::kIdentityByte);
            config.blockCount = Profile::kBlockCount;
            config.initialImage =
                MakeDeviceImage(package, m_options.deviceRelease.value_or((package.fileRelease - 1) & 0xFFFF));
            config.faults = m_options.faults;
            config.startsInApplicationMode = m_options.emulateApplicationMode;
            m_device = std::make_shared<EmulatedDevice>(m_clock, std::move(config));
            m_emulatedBus = std::make_unique<EmulatedHidBus>();
            m_emulatedBus->AddDevice(m_device);
            m_bus = m_emulatedBus.get();
        } else {
            m_systemBus = MakeSystemHidBus();
            m_bus = m_systemBus.get();
        }
        if (m_options.trace) {
            m_tracingBus = std::make_unique<TracingHidBus>(*m_bus, *m_options.trace);
            m_bus = m_tracingBus.get();
        }
        return true;
    }

    enum class Search { kFound, kNotFound, kNoBootloaderAfterEntry };

    // Searches once, or once a second until --wait runs out. The receiver
    // found running its firmware is asked into its bootloader, which then
    // has kBootloaderAppearSeconds (or the rest of --wait) to appear.
    Search FindBootloader(ScanReport& report) {
        const auto deadline = m_clock.NowMs() + static_cast<std::uint64_t>(m_options.waitSeconds * 1000);
        for (;;) {
            report = {};
            if (m_dlg->FindBootloaderDevice(&report)) return Search::kFound;
            if constexpr (Profile::kSwitchApplicationMode) {
                if (m_dlg->FindApplicationDevice(&report)) return EnterAndWait(report, deadline);
            }
            if (m_clock.NowMs() >= deadline) return Search::kNotFound;
            m_clock.SleepFor(1000);
        }
    }

    Search EnterAndWait(ScanReport& report, std::uint64_t deadline) {
        if (!m_options.json)
            std::cout << "Found the " << ProductName()
                      << " running its firmware; asking it to restart into its bootloader." << std::endl;
        m_dlg->EnterBootloader();
        const auto appear = m_clock.NowMs() + static_cast<std::uint64_t>(kBootloaderAppearSeconds * 1000);
        const auto until = std::max(deadline, appear);
        for (;;) {
            m_clock.SleepFor(1000);
            report = {};
            if (m_dlg->FindBootloaderDevice(&report)) return Search::kFound;
            if (m_clock.NowMs() >= until) return Search::kNoBootloaderAfterEntry;
        }
    }

    std::string ProductName() const { return std::string(Profile::kName); }

    std::string NoDeviceText() const {
        if constexpr (Profile::kSwitchApplicationMode)
            return "No " + ProductName() + " was found, neither in its bootloader (USB id 0079:1836) "
                   "nor running its firmware.";
        else
            return "No " + ProductName() + " in its bootloader was found (USB id 0079:1836).";
    }

    std::string NoBootloaderAfterEntryText() const {
        return "The " + ProductName() + " was asked to restart into its bootloader, but the bootloader did not appear.";
    }

    int NoDevice(const ScanReport& report) {
        std::cerr << NoDeviceText() << "\n";
        std::string hint = PermissionHint(report);
        if (!hint.empty()) {
            std::cerr << hint;
        } else {
            std::cerr << "Connect the " << ProductName()
                      << (Profile::kSwitchApplicationMode ? "" : " in its bootloader mode")
                      << " and run again, or give --wait SECONDS to wait for it.\n";
        }
        return kExitNoDevice;
    }

    int Update() {
        ScanReport report;
        g_DeviceRelease = 0;
        switch (FindBootloader(report)) {
        case Search::kFound:
            break;
        case Search::kNotFound:
            return Finish(NoDevice(report), "no-device", std::nullopt, NoDeviceText());
        case Search::kNoBootloaderAfterEntry:
            std::cerr << NoBootloaderAfterEntryText() << "\nUnplug the " << ProductName()
                      << ", plug it in again and run the update once more.\n";
            return Finish(kExitNoBootloaderAfterEntry, "no-bootloader-after-entry", std::nullopt,
                          NoBootloaderAfterEntryText());
        }
        const std::uint32_t deviceRelease = g_DeviceRelease;
        if (!m_options.json)
            std::cout << "Found the " << ProductName() << " bootloader, release " << FormatRelease(deviceRelease)
                      << "; installing " << FormatRelease(Profile::Package().fileRelease) << "." << std::endl;

        UpdateResult result = m_dlg->UpdateFirmware(Profile::Package());
        m_view.FinishProgressLine();
        switch (result) {
        case UpdateResult::kVerified:
            return Finish(kExitOk, "verified", deviceRelease);
        case UpdateResult::kFailed:
            std::cerr << "The update did not complete. The device stays in its bootloader; run the update again.\n";
            return Finish(kExitUpdateFailed, "failed", deviceRelease);
        case UpdateResult::kDowngradeRefused:
            std::cerr << "The device has release " << FormatRelease(deviceRelease) << ", newer than "
                      << FormatRelease(Profile::Package().fileRelease)
                      << " in this program. Use --allow-downgrade to install the older release anyway.\n";
            return Finish(kExitDowngradeRefused, "downgrade-refused", deviceRelease);
        case UpdateResult::kSampleRefused:
            return Finish(kExitSampleRefused, "sample-refused", deviceRelease);
        }
        return kExitUpdateFailed;
    }

    // `error`: the failure's text where the device showed no message.
    int Finish(int status, const char* result, std::optional<std::uint32_t> releaseBefore,
               const std::string& error = {}) {
        if (!m_options.json) return status;
        nlohmann::ordered_json json;
        json["command"] = "update";
        json["product"] = ProductName();
        json["result"] = result;
        json["exit_status"] = status;
        json["release_before"] = releaseBefore ? nlohmann::ordered_json(Hex16(*releaseBefore)) : nullptr;
        json["release_after"] = status == kExitOk ? nlohmann::ordered_json(Hex16(g_DeviceRelease)) : nullptr;
        json["file_release"] = Hex16(Profile::Package().fileRelease);
        json["checksum"] = status == kExitOk ? nlohmann::ordered_json(Hex32(g_CheckSum)) : nullptr;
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
        match.idsCanMatch = IsBootloaderIds;
        match.accept = [&](HidIds) {
            if (!m_dlg->QueryDeviceIdentity()) return false;
            releases.push_back(g_DeviceRelease);
            return true;
        };
        match.collectAll = true;
        ScanForDevice(*m_bus, m_dlg->m_hBootDevice, match, &report);

        std::vector<std::pair<std::string, std::uint32_t>> found;
        std::size_t next = 0;
        for (const auto& examined : report.examined)
            if (examined.matched && next < releases.size()) found.emplace_back(examined.path, releases[next++]);

        std::vector<ScanReport::Examined> running;
        if constexpr (Profile::kSwitchApplicationMode) {
            ScanReport appReport;
            DeviceMatch app;
            app.idsCanMatch = IsAppModeId;
            app.collectAll = true;
            ScanForDevice(*m_bus, m_dlg->m_hAppDevice, app, &appReport);
            for (const auto& examined : appReport.examined)
                if (examined.matched) running.push_back(examined);
            for (const auto& unopened : appReport.unopened)
                if (unopened.ids && IsAppModeId(*unopened.ids)) report.unopened.push_back(unopened);
        }

        const int status = found.empty() && running.empty() ? kExitNoDevice : kExitOk;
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

    static constexpr bool EntryRequestIsSample() {
#if defined(UPDATER_ENTRY_REQUEST_CONFIGURED)
        return kEntryRequestIsSample;
#else
        return false;
#endif
    }

    void PrintListText(const std::vector<std::pair<std::string, std::uint32_t>>& found,
                       const std::vector<ScanReport::Examined>& running, const ScanReport& report) {
        if (found.empty()) {
            std::cout << "No " << ProductName() << " bootloader is present.\n";
        } else {
            std::cout << ProductName() << " bootloaders:\n";
            for (const auto& [path, release] : found) std::cout << "  " << path << "  " << FormatRelease(release) << "\n";
        }
        if constexpr (Profile::kSwitchApplicationMode) {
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
        json["file_release"] = Hex16(Profile::Package().fileRelease);
        json["bootloaders"] = nlohmann::ordered_json::array();
        for (const auto& [path, release] : found)
            json["bootloaders"].push_back({{"path", path}, {"release", Hex16(release)}, {"shown", FormatRelease(release)}});
        if constexpr (Profile::kSwitchApplicationMode) {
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
    const Options& m_options;
    SystemClock m_clock;
    ConsoleView m_view;
    std::shared_ptr<EmulatedDevice> m_device;
    std::unique_ptr<EmulatedHidBus> m_emulatedBus;
    std::unique_ptr<HidBus> m_systemBus;
    std::unique_ptr<RumblePort> m_rumble;
    std::unique_ptr<TracingHidBus> m_tracingBus;
    HidBus* m_bus = nullptr;
    std::unique_ptr<CUpdateFirmwareDlg<Profile>> m_dlg;
};

template <class Profile>
int RunUpdaterCli(const ProgramInfo& program, int argc, char** argv) {
    IgnoreBrokenPipes();
    ParseResult parsed = ParseCommandLine(program, argc, argv);
    if (!parsed.options) return parsed.exitStatus;
    UpdaterCli<Profile> cli(program, *parsed.options);
    const int status = cli.Run();
    ReportAfterRun(program, *parsed.options, cli.EmulatedDeviceUsed(), std::cerr);
    return status;
}

}  // namespace updater::cli
