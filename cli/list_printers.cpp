#include "cli/list_printers.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/device_columns.h"
#include "cli/exit_codes.h"
#include "cli/json_output.h"
#include "cli/search_texts.h"
#include "device/permission_advice.h"
#include "firmware/release_word.h"
#include "history/failure_detail.h"

namespace updater::cli {

namespace {

// Why a bootloader did not answer its identity query, as `update`'s detail
// words it; null when it answered.
nlohmann::ordered_json CauseJson(const std::optional<DeviceError>& error) {
    if (!error) return nullptr;
    const FailureDetail detail = FailureDetailFrom("", *error);
    nlohmann::ordered_json json;
    json["report"] = detail.report ? nlohmann::ordered_json(*detail.report) : nullptr;
    json["direction"] = detail.direction ? nlohmann::ordered_json(*detail.direction) : nullptr;
    json["kind"] = detail.kind;
    json["system_code"] = detail.systemCode ? nlohmann::ordered_json(*detail.systemCode) : nullptr;
    json["system_error"] = detail.systemError ? nlohmann::ordered_json(*detail.systemError) : nullptr;
    return json;
}

// "in_use" and "holder", for a device listed: in use exactly when another
// program holds it (`holder`, whose parts may be null).
nlohmann::ordered_json InUseFields(const std::optional<DeviceHolder>& holder) {
    return {{"in_use", holder.has_value()}, {"holder", HolderJson(holder)}};
}

}  // namespace

void PrintListText(const ProgramInfo& program, const ListReport& report, bool all) {
    if (report.bootloaders.empty() && report.bootloadersInUse.empty()) {
        std::cout << "No " << program.product << " bootloader is present.\n";
    } else {
        std::cout << program.product << " bootloaders:\n";
        for (const auto& found : report.bootloaders)
            std::cout << "  " << PathAndPlace(found.path, found.location) << "  " << FormatRelease(found.release) << "\n";
        for (const auto& inUse : report.bootloadersInUse)
            std::cout << "  " << PathAndPlace(inUse.path, inUse.location) << "  " << InUseByText(inUse.error.holder)
                      << "; release unknown\n";
    }
    if (const std::string others = FoundInsteadText(report.scan); !others.empty())
        std::cout << (report.bootloaders.empty() ? "Found instead, and left alone:\n" : "Also found, and left alone:\n")
                  << others;
    if (report.hasApplicationMode) {
        if (!report.applicationMode.empty() || !report.applicationModeInUse.empty()) {
            std::cout << program.product << " running its firmware (update switches it into its bootloader):\n";
            for (const auto& r : report.applicationMode)
                std::cout << "  " << PathAndPlace(r.path, r.location) << "  " << IdsText(r.ids) << "\n";
            for (const auto& inUse : report.applicationModeInUse)
                std::cout << "  " << PathAndPlace(inUse.path, inUse.location) << "  " << IdsText(inUse.ids) << "  "
                          << InUseByText(inUse.error.holder) << "\n";
        }
        if (report.entryRequestIsSample)
            std::cerr << "Note: this build carries sample values for the request that switches the receiver "
                         "into its bootloader; that switch is unproven on real receivers.\n";
    }
    const ScanReport& scan = report.scan;
    if (!scan.unopened.empty()) {
        std::cout << "Could not be opened:\n" << UnopenedText(scan.unopened);
    }
    if (all) {
        std::cout << "HID interfaces examined: " << scan.examined.size() << "\n";
        for (const auto& e : scan.examined)
            std::cout << "  " << PathAndPlace(e.path, e.location) << "  " << IdsText(e.ids) << "  "
                      << (e.matched ? "matched" : e.opened ? "opened, not ours" : "not opened") << "\n";
    }
    std::cerr << SystemPermissionAdvice(scan.NotAllowed());
}

void PrintListJson(const ProgramInfo& program, const FirmwarePackage& package, const ListReport& report, bool all) {
    nlohmann::ordered_json json;
    json["command"] = "list";
    json["product"] = program.product;
    json["exit_status"] = report.exitStatus;
    json["error"] = report.exitStatus == kExitOk ? nullptr : nlohmann::ordered_json(NoDeviceText(program));
    json["file_release"] = Hex16(package.fileRelease);
    json["bootloaders"] = nlohmann::ordered_json::array();
    for (const auto& found : report.bootloaders) {
        json["bootloaders"].push_back(
            {{"path", found.path},
             {"location", LocationJson(found.location)},
             {"release", Hex16(found.release)},
             {"shown", FormatRelease(found.release)}});
        json["bootloaders"].back().update(InUseFields(std::nullopt));
    }
    for (const auto& inUse : report.bootloadersInUse) {
        json["bootloaders"].push_back(
            {{"path", inUse.path}, {"location", LocationJson(inUse.location)}, {"release", nullptr}, {"shown", nullptr}});
        json["bootloaders"].back().update(InUseFields(inUse.error.holder));
    }
    if (report.hasApplicationMode) {
        json["application_mode"] = nlohmann::ordered_json::array();
        for (const auto& r : report.applicationMode) {
            json["application_mode"].push_back(
                {{"path", r.path}, {"location", LocationJson(r.location)}, {"ids", IdsText(r.ids)}});
            json["application_mode"].back().update(InUseFields(std::nullopt));
        }
        for (const auto& inUse : report.applicationModeInUse) {
            json["application_mode"].push_back(
                {{"path", inUse.path}, {"location", LocationJson(inUse.location)}, {"ids", IdsText(inUse.ids)}});
            json["application_mode"].back().update(InUseFields(inUse.error.holder));
        }
        json["entry_request_sample"] = report.entryRequestIsSample;
    }
    const ScanReport& scan = report.scan;
    json["other_bootloaders"] = nlohmann::ordered_json::array();
    for (const auto& refused : scan.refused) {
        const DeviceProfile* other = refused.identity ? ProductOfIdentity(*refused.identity) : nullptr;
        json["other_bootloaders"].push_back(
            {{"path", refused.path},
             {"identity", refused.identity ? nlohmann::ordered_json(IdentityText(*refused.identity)) : nullptr},
             {"product", other ? nlohmann::ordered_json(std::string(other->name)) : nullptr},
             {"cause", CauseJson(refused.error)}});
    }
    json["unopened"] = nlohmann::ordered_json::array();
    for (const auto& u : scan.unopened)
        json["unopened"].push_back(UnopenedJson(u));
    if (all) {
        json["examined"] = nlohmann::ordered_json::array();
        for (const auto& e : scan.examined)
            json["examined"].push_back(
                {{"path", e.path},
                 {"location", LocationJson(e.location)},
                 {"ids", IdsText(e.ids)},
                 {"opened", e.opened},
                 {"matched", e.matched}});
    }
    PrintJson(json);
}

}  // namespace updater::cli
