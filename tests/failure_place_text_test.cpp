// The where-and-why line of a failed update, as every front end shows it:
// the system's reason after the cause, in the words and code it gave.
#include <gtest/gtest.h>

#include "update/failure_place_text.h"

namespace updater {
namespace {

TEST(FailurePlaceText, TheSystemsReasonFollowsTheCauseAsTheSystemGaveIt) {
    auto removedAt300 = [](std::optional<std::int64_t> code, std::optional<std::string> words) {
        UpdateOutcome outcome;
        outcome.failedStep = UpdateStep::kData;
        outcome.reportsPlanned = 591;
        DeviceError error;
        error.kind = DeviceErrorKind::kRemoved;
        error.systemCode = code;
        error.systemText = std::move(words);
        error.report = 300;
        error.block = 14;
        error.dataReport = 14;
        outcome.failure = error;
        return outcome;
    };
    const std::string place = "report 300 of 591 (block 14, data report 14): the device was removed";
    const struct {
        std::optional<std::int64_t> code;
        std::optional<std::string> words;
        std::string text;
    } cases[] = {
        {19, "No such device", place + " (No such device (code 19))"},
        {1167, std::nullopt, place + " (code 1167)"},
        {std::nullopt, "wrote 10 of 65 bytes", place + " (wrote 10 of 65 bytes)"},
        {std::nullopt, std::nullopt, place},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FailurePlaceText(removedAt300(c.code, c.words)), c.text);
    }
}

TEST(FailurePlaceText, NothingWithoutAFailedExchange) {
    UpdateOutcome refused;
    refused.failedStep = UpdateStep::kReleaseGate;
    EXPECT_EQ(FailurePlaceText(refused), "");
    EXPECT_EQ(FailurePlaceText(UpdateOutcome{}), "");
}

}  // namespace
}  // namespace updater
