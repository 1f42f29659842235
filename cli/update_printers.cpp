/*
 * Presents a single update either as text while it runs or as one JSON object at its end. The text
 * printer writes each stage as it is called and drives a ConsoleProgress between them; the JSON
 * printer overrides Finished alone and builds everything from the final report. Callers get either
 * one through the factory functions as an UpdatePrinter, and PrintUpdateJson serves a run that has
 * a report but no printer.
 */
#include "cli/update_printers.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/console_progress.h"
#include "cli/device_columns.h"
#include "cli/json_output.h"
#include "firmware/release_word.h"
#include "history/attempt_record.h"
#include "history/record_json.h"
#include "update/update_messages.h"

namespace updater::cli {

namespace {

class UpdateTextPrinter final : public UpdatePrinter {
public:
    // `progressBar` picks the stream as well as the style: a bar goes to standard output, while
    // tenths go to standard error, so that redirected output holds only the message lines. Lines
    // are erased only for a bar, and only where the output can do it.
    UpdateTextPrinter(const ProgramInfo& program, const FirmwarePackage& package, bool progressBar)
        : m_program(program),
          m_package(package),
          m_progress(progressBar ? std::cout : std::cerr,
                     progressBar ? ConsoleProgress::Style::kBar : ConsoleProgress::Style::kTenths, program.name,
                     StandardOutputColumns, progressBar && StandardOutputErasesLines()) {}

    void Switching() override {
        std::cout << "Found the " << m_program.product
                  << " running its firmware; asking it to restart into its bootloader." << std::endl;
    }
    void Installing(std::uint32_t deviceRelease) override {
        std::cout << "Found the " << m_program.product << " bootloader, release " << FormatRelease(deviceRelease)
                  << "; installing " << FormatRelease(m_package.fileRelease) << "." << std::endl;
    }
    void ProgressStarted(int range) override { m_progress.Start(range); }
    void ProgressStep() override { m_progress.Step(); }
    void ProgressEnded() override { m_progress.End(); }
    void Verified(const UpdateOutcome& outcome) override {
        // Ends the progress display before the message, so the two do not share a line. Update
        // calls ProgressEnded afterwards as well, so End has to bear being called twice.
        m_progress.End();
        std::cout << SuccessMessage(outcome) << std::endl;
    }

private:
    // Held by reference: the program and package must outlive the printer.
    const ProgramInfo& m_program;
    const FirmwarePackage& m_package;
    ConsoleProgress m_progress;
};

class UpdateJsonPrinter final : public UpdatePrinter {
public:
    UpdateJsonPrinter(const ProgramInfo& program, const FirmwarePackage& package)
        : m_program(program), m_package(package) {}

    void Finished(const UpdateReport& report) override {
        const bool verified = report.result == UpdateResult::kVerified;
        const std::string message = report.outcome ? DeviceMessage(*report.outcome) : std::string();
        // Without an engine outcome, as when no device was found, a default one stands in, so the
        // fields below can be read without a check each.
        const UpdateOutcome outcome = report.outcome.value_or(UpdateOutcome{});
        nlohmann::ordered_json json;
        json["command"] = "update";
        json["product"] = m_program.product;
        json["result"] = RowOf(report.result).name;
        json["exit_status"] = report.ExitStatus();
        json["release_before"] = report.releaseBefore ? nlohmann::ordered_json(Hex16(*report.releaseBefore)) : nullptr;
        // Given only for a verified update whose release was read back. If it was verified but not
        // read back, this is null and release_after_note says why.
        json["release_after"] = verified && outcome.releaseAfter ? nlohmann::ordered_json(Hex16(*outcome.releaseAfter))
                                                                 : nullptr;
        if (verified && !outcome.releaseAfter) json["release_after_note"] = kMsgReleaseNotReadBack;
        json["file_release"] = Hex16(m_package.fileRelease);
        // The total is reported only once verified; for any other result it is null, even if the
        // outcome holds a number.
        json["checksum"] = verified ? nlohmann::ordered_json(Hex32(outcome.checksumTotal)) : nullptr;
        json["finish_sent"] = outcome.finishSent;
        json["blocks_verified"] = outcome.blocksVerified;
        json["entered_bootloader"] = report.enteredBootloader;
        json["message"] = message.empty() ? nullptr : nlohmann::ordered_json(message);
        const auto detail = FailureDetailOf(outcome);
        json["detail"] = detail ? FailureDetailToJson(*detail) : nullptr;
        // Unlike the fields above, which are present even when null, candidates, in_use and
        // unopened appear only when they apply.
        if (report.result == UpdateResult::kDeviceNotChosen) {
            json["candidates"] = nlohmann::ordered_json::array();
            for (const auto& candidate : report.candidates)
                json["candidates"].push_back({{"path", candidate.path},
                                              {"location", LocationJson(candidate.location)},
                                              {"release", Hex16(candidate.release)}});
        }
        if (!report.inUse.empty()) {
            json["in_use"] = nlohmann::ordered_json::array();
            for (const auto& inUse : report.inUse) json["in_use"].push_back(InUseJson(inUse));
        }
        if (!report.unopened.empty()) {
            json["unopened"] = nlohmann::ordered_json::array();
            for (const auto& unopened : report.unopened) json["unopened"].push_back(UnopenedJson(unopened));
        }
        // The order matters: a verified update also has a message, its success text, which must
        // not show up as an error. Otherwise the engine's message comes first, then the report's
        // own text. An interruption before flashing has no outcome, so its message is null and its
        // error is report.error.
        json["error"] = verified                ? nullptr
                        : !message.empty()      ? nlohmann::ordered_json(message)
                        : !report.error.empty() ? nlohmann::ordered_json(report.error)
                                                : nullptr;
        PrintJson(json);
    }

private:
    const ProgramInfo& m_program;
    const FirmwarePackage& m_package;
};

}  // namespace

void PrintUpdateJson(const ProgramInfo& program, const FirmwarePackage& package, const UpdateReport& report) {
    UpdateJsonPrinter(program, package).Finished(report);
}

std::string DeviceMessage(const UpdateOutcome& outcome) {
    if (outcome.Result() == UpdateResult::kVerified) return SuccessMessage(outcome);
    const char* message = MessageForStep(outcome.failedStep);
    // MessageForStep may return null, from which a std::string must not be built. The empty string
    // used instead becomes null in the JSON and lets report.error be used.
    return message ? message : "";
}

std::unique_ptr<UpdatePrinter> MakeUpdateTextPrinter(const ProgramInfo& program, const FirmwarePackage& package,
                                                     bool progressBar) {
    return std::make_unique<UpdateTextPrinter>(program, package, progressBar);
}

std::unique_ptr<UpdatePrinter> MakeUpdateJsonPrinter(const ProgramInfo& program, const FirmwarePackage& package) {
    return std::make_unique<UpdateJsonPrinter>(program, package);
}

}  // namespace updater::cli
