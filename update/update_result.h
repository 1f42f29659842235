// How an update run ended, and what each ending is called where it is told
// to a program: the JSON's `result`, the command line's exit status and the
// history record's `result`. The engine ends a run with one of the first
// five; the search for the device ends it with one of the others.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace updater {

enum class UpdateResult {
    kVerified,                // every block verified; the finish command went out unless the outcome says not
    kFailed,                  // a step failed; the device stays in its bootloader
    kDowngradeRefused,        // the device has a newer release and no downgrade was allowed
    kSampleRefused,           // sample firmware is never put on a real product
    kInterrupted,             // an interruption stopped the run (the engine's: "now", between two reports)
    kNoDevice,                // no device of this product was found (or none at the path chosen)
    kDeviceNotChosen,         // several bootloaders of this product, and none was chosen: the run does not guess
    kNoBootloaderAfterEntry,  // the receiver was asked into its bootloader, and none appeared
    kBusy,                    // the device is locked by another program: nothing was sent to it
};

struct UpdateResultRow {
    UpdateResult result;
    std::string_view name;  // the JSON's `result`
    // The command line's exit status; nothing for an interruption, whose
    // status is its own (128 + the signal's number).
    std::optional<int> exitStatus;
    // The history record's `result`; nothing when the run leaves no record,
    // as it reached no device.
    std::optional<std::string_view> historyText;
};

// Exit status 2 is also the usage error's: a run that would have to guess
// which device to update is told as one.
inline constexpr std::array<UpdateResultRow, 9> kUpdateResults{{
    {UpdateResult::kVerified, "verified", 0, "verified"},
    {UpdateResult::kFailed, "failed", 1, "failed"},
    {UpdateResult::kDowngradeRefused, "downgrade-refused", 4, "downgrade-refused"},
    {UpdateResult::kSampleRefused, "sample-refused", 5, "sample-refused"},
    {UpdateResult::kInterrupted, "interrupted", std::nullopt, "interrupted"},
    {UpdateResult::kNoDevice, "no-device", 3, std::nullopt},
    {UpdateResult::kDeviceNotChosen, "device-not-chosen", 2, std::nullopt},
    {UpdateResult::kNoBootloaderAfterEntry, "no-bootloader-after-entry", 6, "no-bootloader-after-entry"},
    {UpdateResult::kBusy, "busy", 7, std::nullopt},
}};

// Each row stands at its result's place, so a row left out or put in
// another order fails to compile instead of naming the wrong result.
static_assert([] {
    for (std::size_t i = 0; i < kUpdateResults.size(); ++i)
        if (static_cast<std::size_t>(kUpdateResults[i].result) != i) return false;
    return true;
}());
static_assert(kUpdateResults.size() == static_cast<std::size_t>(UpdateResult::kBusy) + 1,
              "a result without its row");

constexpr const UpdateResultRow& RowOf(UpdateResult result) { return kUpdateResults[static_cast<std::size_t>(result)]; }

// The row whose history text a record's `result` is; nothing for a text no
// result of this version has (a record written by a later one).
std::optional<UpdateResult> UpdateResultOfHistoryText(std::string_view text);

}  // namespace updater
