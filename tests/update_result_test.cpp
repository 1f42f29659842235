// Each way an update run ends, as programs that read its output know it:
// the JSON's `result`, the exit status and the history record's `result`,
// with the values the user documents give.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string_view>

#include "update/update_result.h"

namespace updater {
namespace {

TEST(UpdateResultTest, EachResultHasItsDocumentedNameStatusAndHistoryText) {
    const struct {
        UpdateResult result;
        std::string_view name;
        std::optional<int> exitStatus;  // nothing: 128 + the signal's number
        std::optional<std::string_view> historyText;  // nothing: no record
    } documented[] = {
        {UpdateResult::kVerified, "verified", 0, "verified"},
        {UpdateResult::kFailed, "failed", 1, "failed"},
        {UpdateResult::kDeviceNotChosen, "device-not-chosen", 2, std::nullopt},
        {UpdateResult::kNoDevice, "no-device", 3, std::nullopt},
        {UpdateResult::kDowngradeRefused, "downgrade-refused", 4, "downgrade-refused"},
        {UpdateResult::kSampleRefused, "sample-refused", 5, "sample-refused"},
        {UpdateResult::kNoBootloaderAfterEntry, "no-bootloader-after-entry", 6, "no-bootloader-after-entry"},
        {UpdateResult::kBusy, "busy", 7, std::nullopt},
        {UpdateResult::kInterrupted, "interrupted", std::nullopt, "interrupted"},
    };
    std::set<UpdateResult> seen;
    for (const auto& d : documented) {
        SCOPED_TRACE(d.name);
        const UpdateResultRow& row = RowOf(d.result);
        EXPECT_EQ(row.result, d.result);
        EXPECT_EQ(row.name, d.name);
        EXPECT_EQ(row.exitStatus, d.exitStatus);
        EXPECT_EQ(row.historyText, d.historyText);
        // A record read back names the result that wrote it.
        if (d.historyText) {
            EXPECT_EQ(UpdateResultOfHistoryText(*d.historyText), d.result);
        }
        seen.insert(d.result);
    }
    EXPECT_EQ(seen.size(), kUpdateResults.size()) << "a result of the table is not documented here";
}

TEST(UpdateResultTest, ATextNoRecordOfThisVersionHoldsNamesNoResult) {
    for (std::string_view text : {"", "no-device", "device-not-chosen", "busy", "stopped", "Verified", "verified "})
        EXPECT_EQ(UpdateResultOfHistoryText(text), std::nullopt) << text;
}

}  // namespace
}  // namespace updater
