// --fault as one table of kinds: each kind lands in its own fault of the
// emulated device, and the after-run notes name it as it was typed.
#include <gtest/gtest.h>

#include "cli/fault_option.h"

namespace updater {
namespace {

TEST(FaultOption, EachKindSetsItsOwnFaultAndIsNamedBack) {
    const struct {
        const char* text;
        std::set<std::uint32_t> EmulatedFaults::*points;  // null: a stall
        std::uint32_t n;
    } cases[] = {
        {"write:3", &EmulatedFaults::failWriteAt, 3},
        {"read:4", &EmulatedFaults::failReadAt, 4},
        {"silent:5", &EmulatedFaults::silentReadAt, 5},
        {"unplug:6", &EmulatedFaults::unplugBeforeWrite, 6},
        {"checksum:2", &EmulatedFaults::wrongChecksumBlock, 2},
        {"entry:1", &EmulatedFaults::ignoredEntryRequests, 1},
        {"stall:7:10", nullptr, 7},
    };
    const cli::FaultLimits receiver{30, true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EmulatedFaults faults;
        std::optional<std::uint8_t> identity;
        std::string error;
        ASSERT_TRUE(cli::ApplyFault(c.text, receiver, faults, identity, error)) << error;
        EmulatedFaults expected;
        if (c.points) {
            (expected.*(c.points)).insert(c.n);
        } else {
            expected.stalls.insert({7, 10});
        }
        EXPECT_EQ(faults, expected);
        EXPECT_EQ(cli::FaultTexts(faults), std::vector<std::string>{c.text});
        EXPECT_FALSE(identity);
    }
}

TEST(FaultOption, IdentitySetsTheByteAndNoFault) {
    EmulatedFaults faults;
    std::optional<std::uint8_t> identity;
    std::string error;
    ASSERT_TRUE(cli::ApplyFault("identity:0x42", {51, false}, faults, identity, error)) << error;
    EXPECT_EQ(identity, std::optional<std::uint8_t>(0x42));
    EXPECT_TRUE(faults.Empty());
    EXPECT_TRUE(cli::FaultTexts(faults).empty());
}

// The gamepad has no bootloader entry: entry is no kind of its, in the
// parser and in the help alike.
TEST(FaultOption, EntryBelongsToTheReceiverOnly) {
    EmulatedFaults faults;
    std::optional<std::uint8_t> identity;
    std::string error;
    EXPECT_FALSE(cli::ApplyFault("entry:1", {51, false}, faults, identity, error));
    EXPECT_EQ(error, "--fault entry:1: KIND is one of write, read, silent, unplug, stall, checksum, identity");
    EXPECT_EQ(cli::FaultHelp({51, false}, cli::FaultScope::kUpdate).find("entry:N"), std::string::npos);
    EXPECT_NE(cli::FaultHelp({30, true}, cli::FaultScope::kUpdate).find("  entry:N        the receiver ignores"),
              std::string::npos);
    EXPECT_EQ(cli::FaultHelp({30, true}, cli::FaultScope::kLookOnly).find("checksum:B"), std::string::npos);
}

}  // namespace
}  // namespace updater
