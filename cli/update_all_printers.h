// What update --all prints: each device's result in a few words, the
// summary line, each device's lines as a single update's text, and the one
// JSON object of the run.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/device_run.h"
#include "cli/multi_progress.h"
#include "cli/update_printers.h"

namespace updater::cli {

// "verified", "failed at block 12", "busy".
std::string ResultWords(const UpdateReport& report);

// "3 of 4 updated; usb:0-3 failed at block 12".
std::string Summary(const std::vector<DeviceRun>& devices);

// The device's lines: the text of a single update, each line naming it.
class DeviceRowPrinter final : public UpdatePrinter {
public:
    DeviceRowPrinter(const ProgramInfo& program, const FirmwarePackage& package, MultiProgress& progress,
                     std::size_t row)
        : m_program(program), m_package(package), m_progress(progress), m_row(row) {}
    void Installing(std::uint32_t deviceRelease) override;
    void ProgressStarted(int range) override { m_progress.Started(m_row, range); }
    void ProgressStep() override { m_progress.Step(m_row); }
    void Verified(const UpdateOutcome& outcome) override;
    void Finished(const UpdateReport& report) override { m_progress.Ended(m_row, ResultWords(report)); }

private:
    const ProgramInfo& m_program;
    const FirmwarePackage& m_package;
    MultiProgress& m_progress;
    std::size_t m_row;
};

// The run's object: its result and status, the summary, and each device as
// a single update's object with its name and path.
nlohmann::ordered_json AllJson(const CommandRun& run, UpdateResult result, int exitStatus, const std::string& summary,
                               const std::vector<DeviceRun>& devices);

// The object of a run an interruption ended before any device flashed.
nlohmann::ordered_json AllInterruptedJson(const InterruptedRun& run);

}  // namespace updater::cli
