#include "cli/history_printers.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/json_output.h"
#include "history/record_json.h"
#include "update/failure_place_text.h"
#include "update/update_result.h"

namespace updater::cli {

namespace {

std::string ReleaseOrDash(const std::optional<std::uint32_t>& release) { return release ? Hex16(*release) : "-"; }

std::string ResultText(const UpdateRecord& record) {
    std::string text = record.result;
    if (record.failedStep) text += " (" + *record.failedStep + ")";
    // A run an interruption did not cut short (the update finished first).
    if (record.interrupted && UpdateResultOfHistoryText(record.result) != UpdateResult::kInterrupted)
        text += ", interrupted";
    return text;
}

// Keeps one decimal: 12345 milliseconds give "12.3 s".
std::string DurationText(std::int64_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

// The widths are minimums: a longer field pushes the later columns right. The padded part takes 92
// characters when each field fits, and snprintf cuts it at the buffer's end if it grows too long.
// The device is printed apart from the buffer, so a long path comes out whole.
void PrintRow(const std::string& time, const std::string& result, const std::string& before, const std::string& after,
              const std::string& packaged, const std::string& duration, const std::string& device) {
    char text[160];
    std::snprintf(text, sizeof text, "%-24s  %-28s  %-6s  %-6s  %-8s  %8s  ", time.c_str(), result.c_str(),
                  before.c_str(), after.c_str(), packaged.c_str(), duration.c_str());
    std::cout << text << device << "\n";
}

// Under a failed run's row: "  report 300, block 14: removed (No such device (code 19))".
void PrintDetail(const FailureDetail& detail) {
    std::cout << "  ";
    if (detail.report) std::cout << "report " << *detail.report;
    if (detail.report && detail.block) std::cout << ", ";
    if (detail.block) std::cout << "block " << *detail.block;
    std::cout << (detail.report || detail.block ? ": " : "") << detail.kind;
    if (const auto system = SystemReasonText(detail.systemError, detail.systemCode)) std::cout << " (" << *system << ")";
    std::cout << "\n";
}

// On standard error in both modes, as every human message.
void TellSkipped(const HistoryReport& report) {
    if (report.skipped > 0)
        std::cerr << "Note: " << report.skipped << (report.skipped == 1 ? " line" : " lines") << " of " << report.file
                  << " could not be read as a record and " << (report.skipped == 1 ? "was" : "were") << " skipped.\n";
}

}  // namespace

void PrintHistoryText(const ProgramInfo& program, const HistoryReport& report) {
    if (!report.error.empty()) {
        std::cerr << report.error << "\n";
        return;
    }
    TellSkipped(report);
    if (report.entries.empty()) {
        std::cout << "No update of the " << program.product << (report.device.empty() ? "" : " at " + report.device)
                  << " is recorded in " << report.file << ".\n";
        return;
    }
    PrintRow("time (UTC)", "result", "before", "after", "packaged", "duration", "device");
    for (const UpdateRecord& record : report.entries) {
        PrintRow(record.time, ResultText(record), ReleaseOrDash(record.releaseBefore), ReleaseOrDash(record.releaseAfter),
                 Hex16(record.releasePackaged), DurationText(record.durationMs),
                 record.device + (record.emulated ? " (emulated)" : ""));
        if (record.detail) PrintDetail(*record.detail);
    }
}

void PrintHistoryJson(const ProgramInfo& program, const HistoryReport& report) {
    // The ordered type prints the keys in the order they are set here.
    nlohmann::ordered_json json;
    json["command"] = "history";
    json["product"] = program.product;
    json["exit_status"] = report.exitStatus;
    // The key is present either way, with null for no error. Both branches are wrapped to give the
    // conditional one type.
    json["error"] = report.error.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(report.error);
    // Set before the loop so that a history without records prints [] instead of lacking the key.
    json["entries"] = nlohmann::ordered_json::array();
    for (const UpdateRecord& record : report.entries) json["entries"].push_back(RecordToJson(record));
    json["skipped"] = report.skipped;
    PrintJson(json);
    // Repeated on standard error, which leaves the JSON object alone on standard output.
    if (!report.error.empty()) std::cerr << report.error << "\n";
    TellSkipped(report);
}

}  // namespace updater::cli
