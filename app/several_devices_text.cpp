/*
 * Builds the strings the dialog shows when several devices are present, purely from the counts,
 * release words and outcomes passed in; no state is kept. The count texts and the result headline
 * share one plural helper, while the result box adds one line per device, which draws on the
 * failure text when needed. The headline, the device lines and AllVerified apply the same test: an
 * outcome must exist and be kVerified.
 */
#include "app/several_devices_text.h"

#include <algorithm>

#include "firmware/release_word.h"
#include "update/failure_place_text.h"
#include "update/update_messages.h"

namespace updater {

namespace {

// Only a count of 1 drops the "s", so zero reads "0 gamepads".
std::string Plural(std::size_t count, std::string_view product) {
    return std::to_string(count) + " " + std::string(product) + (count == 1 ? "" : "s");
}

// The step's fixed message and where and why, on one line: a result box
// line per device.
std::string FailureText(const UpdateOutcome& outcome) {
    std::string text;
    if (const char* message = MessageForStep(outcome.failedStep)) text = message;
    // A line break inside the message would look like the start of another device's line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (const std::string place = FailurePlaceText(outcome); !place.empty())
        text += (text.empty() ? "" : " ") + place;
    return text.empty() ? std::string("not updated") : text;
}

std::string ResultLine(const DeviceUpdateResult& result) {
    // Must come first: the outcome is dereferenced right after.
    if (!result.outcome) return result.name + ": gone before its update began";
    const UpdateOutcome& outcome = *result.outcome;
    if (outcome.Result() == UpdateResult::kVerified) {
        std::string line = result.name + ": updated and verified";
        if (outcome.releaseAfter) line += ", release " + FormatRelease(*outcome.releaseAfter);
        return line;
    }
    if (outcome.Result() == UpdateResult::kInterrupted) return result.name + ": stopped before it ended";
    return result.name + ": failed: " + FailureText(outcome);
}

}  // namespace

std::string DeviceCountText(std::size_t count, std::string_view product) { return Plural(count, product); }

std::string AllDevicesText(std::size_t count, std::string_view product) { return "All " + Plural(count, product); }

std::string DeviceLineText(std::string_view name, std::uint32_t release) {
    return std::string(name) + ", release " + FormatRelease(release);
}

std::string ReleasesText(const std::vector<std::uint32_t>& releases) {
    if (releases.empty()) return "";
    // Yields iterators, valid to dereference only because the empty list has already returned.
    const auto [low, high] = std::minmax_element(releases.begin(), releases.end());
    if (*low == *high) return FormatRelease(*low);
    return FormatRelease(*low) + " to " + FormatRelease(*high);
}

// True for an empty list too, since no result contradicts it.
bool AllVerified(const std::vector<DeviceUpdateResult>& results) {
    return std::all_of(results.begin(), results.end(), [](const DeviceUpdateResult& result) {
        return result.outcome && result.outcome->Result() == UpdateResult::kVerified;
    });
}

std::string SeveralResultText(const std::vector<DeviceUpdateResult>& results, std::string_view product) {
    const auto verified = std::count_if(results.begin(), results.end(), [](const DeviceUpdateResult& result) {
        return result.outcome && result.outcome->Result() == UpdateResult::kVerified;
    });
    // The noun follows the total, not the verified count: "0 of 1 gamepad updated."
    std::string text = std::to_string(verified) + " of " + Plural(results.size(), product) + " updated.";
    for (const auto& result : results) text += "\n" + ResultLine(result);
    return text;
}

}  // namespace updater
