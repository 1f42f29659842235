/*
 * Puts the reports of a run over several devices into text and JSON. ResultWords shortens one
 * report to a few words, and Summary strings those together, behind a count, for the devices that
 * were not verified. DeviceRowPrinter sends one device's messages to its own row of the shared
 * progress display. The JSON builders only return their object, and AllJson takes the result, exit
 * status and summary from its caller.
 */
#include "cli/update_all_printers.h"

#include "common/hex_text.h"
#include "firmware/release_word.h"
#include "update/update_messages.h"

namespace updater::cli {

// The device's result in a few words, for its row and the summary.
std::string ResultWords(const UpdateReport& report) {
    // Only a failure gets a suffix, and a known block wins over the blocksVerified flag.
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
        // An empty `others` marks the first unverified device, which follows a semicolon; later
        // ones follow a comma. With four of four verified it stays empty: "4 of 4 updated".
        others += (others.empty() ? "; " : ", ") + device.found.name + " " + ResultWords(device.report);
    }
    return std::to_string(updated) + " of " + std::to_string(devices.size()) + " updated" + others;
}

void DeviceRowPrinter::Installing(std::uint32_t deviceRelease) {
    m_progress.Say(m_row, "Found the " + m_program.product + " bootloader, release " + FormatRelease(deviceRelease) +
                              "; installing " + FormatRelease(m_package.fileRelease) + ".");
}

void DeviceRowPrinter::Verified(const UpdateOutcome& outcome) {
    const std::string message = SuccessMessage(outcome);
    std::size_t start = 0;
    // Say gets one line at a time, without its newline. The check after the loop sends a last line
    // that has no newline, and keeps a trailing newline from adding an empty line.
    for (std::size_t end; (end = message.find('\n', start)) != std::string::npos; start = end + 1)
        m_progress.Say(m_row, message.substr(start, end - start));
    if (start < message.size()) m_progress.Say(m_row, message.substr(start));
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
        // Assigning by key appends in UpdateJson's order, but a key that is already set, "device"
        // or "path", would be overwritten.
        for (auto field = fields.begin(); field != fields.end(); ++field) one[field.key()] = field.value();
        json["devices"].push_back(std::move(one));
    }
    json["error"] = result == UpdateResult::kVerified ? nullptr : nlohmann::ordered_json(summary);
    return json;
}

// Keeps the keys and key order of AllJson, with no devices and the interruption's text as both
// summary and error.
nlohmann::ordered_json AllInterruptedJson(const InterruptedRun& run) {
    nlohmann::ordered_json json;
    json["command"] = "update";
    json["product"] = run.program.product;
    json["result"] = RowOf(UpdateResult::kInterrupted).name;
    json["exit_status"] = run.exitStatus;
    json["file_release"] = Hex16(run.product.package.fileRelease);
    json["summary"] = run.text;
    json["devices"] = nlohmann::ordered_json::array();
    json["error"] = run.text;
    return json;
}

}  // namespace updater::cli
