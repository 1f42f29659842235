// The progress of several devices at once: on a terminal their rows are
// redrawn in place and what they say is held until the rows are done;
// elsewhere every line names its device. A device's standard error is told
// a whole line at a time.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/multi_progress.h"
#include "tests/support/terminal_screen.h"

namespace updater::cli {
namespace {

// A fixed width, so that the drawn rows don't depend on the terminal the tests run in; the styles
// that draw no rows get a null query instead.
std::optional<int> Columns40() { return 40; }

TEST(MultiProgress, OnATerminalEachDeviceKeepsItsRowAndTheirWordsComeAfter) {
    std::ostringstream out, err;
    MultiProgress progress(out, err, MultiProgress::Style::kRows, "gamepad_updater_cli", Columns40);
    const std::size_t first = progress.Add("usb:0-1");
    const std::size_t second = progress.Add("usb:0-12");
    // The count given is steps, one more than the blocks, so the rows below say "of 30" for 31.
    progress.Started(first, 31);  // 30 blocks and the release read back
    progress.Started(second, 31);
    for (int i = 0; i < 12; ++i) progress.Step(first);
    // Words for one device arrive while both rows are being drawn; written at once, they would
    // break into the rows.
    progress.Say(second, "Found the gamepad bootloader, release V1.33; installing V1.34.");
    progress.Tell(second, "Checksum error!");
    progress.Step(second);
    // Compares the rows left on the screen once the redraws are played out, not the raw output,
    // which also holds each earlier drawing.
    EXPECT_EQ(testing::Screen(out.str()),
              (std::vector<std::string>{"usb:0-1   block 12 of 30", "usb:0-12  block 1 of 30"}))
        << "drawn over in place, one row each, names in one column";
    EXPECT_TRUE(err.str().empty()) << "held while the rows are drawn: " << err.str();

    progress.Ended(second, "failed at block 1");
    // With the 12 steps above this makes 31, the whole count; the other device has already ended
    // and its row must keep its last state meanwhile.
    for (int i = 0; i < 19; ++i) progress.Step(first);
    progress.Ended(first, "verified");
    progress.Close();
    EXPECT_EQ(testing::Screen(out.str()),
              (std::vector<std::string>{"usb:0-1   verified", "usb:0-12  failed at block 1",
                                        "usb:0-12: Found the gamepad bootloader, release V1.33; installing V1.34."}));
    EXPECT_EQ(err.str(), "usb:0-12: Checksum error!\n");
}

// A row is the name padded to the name width, two blanks and the state, cut or padded to one
// column less than the terminal. At 16 columns that is 15 characters: 7 of name, 2 blanks and
// "block ", whose last blank the comparison drops.
TEST(MultiProgress, ARowIsFittedToTheTerminal) {
    const struct {
        std::string name;
        std::size_t nameWidth;
        std::string state;
        int columns;
        std::string row;
    } cases[] = {
        {"usb:0-1", 7, "block 3 of 30", 80, "usb:0-1  block 3 of 30"},
        {"usb:0-1", 10, "verified", 80, "usb:0-1     verified"},
        // One column short of the width: a line that fills the last wraps on some terminals.
        {"usb:0-1", 7, "block 3 of 30", 16, "usb:0-1  block"},
        {"/dev/hidraw12", 7, "busy", 1, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.columns));
        const std::string row = MultiProgress::FormatRow(c.name, c.nameWidth, c.state, c.columns);
        // The exact length matters: the padding wipes what a longer state left behind, as when
        // "verified" follows "block 12 of 30". At one column the row still keeps one character.
        EXPECT_EQ(row.size(), static_cast<std::size_t>(std::max(1, c.columns - 1)));
        EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.row);
    }
}

TEST(MultiProgress, ElsewhereEveryLineNamesItsDeviceAsItComes) {
    std::ostringstream out, err;
    MultiProgress progress(out, err, MultiProgress::Style::kLines, "gamepad_updater_cli", nullptr);
    const std::size_t row = progress.Add("usb:0-2");
    progress.Started(row, 11);  // 10 blocks
    progress.Say(row, "Found the gamepad bootloader, release V1.33; installing V1.34.");
    // Of 11 steps, one is 9%, short of the first tenth, so no line; two are 18% and three 27%,
    // each past a new tenth.
    for (int i = 0; i < 3; ++i) progress.Step(row);
    progress.Tell(row, "a line of its own");
    progress.Ended(row, "verified");
    progress.Close();
    EXPECT_EQ(out.str(),
              "usb:0-2: Found the gamepad bootloader, release V1.33; installing V1.34.\nusb:0-2: verified\n");
    // A plain line at each tenth, as for one device, and its words at once.
    EXPECT_EQ(err.str(),
              "gamepad_updater_cli: usb:0-2: block 2 of 10 verified, 18%\n"
              "gamepad_updater_cli: usb:0-2: block 3 of 10 verified, 27%\n"
              "usb:0-2: a line of its own\n");
}

TEST(MultiProgress, WithJsonOnlyTheDevicesWordsAreWritten) {
    std::ostringstream out, err;
    MultiProgress progress(out, err, MultiProgress::Style::kQuiet, "gamepad_updater_cli", nullptr);
    const std::size_t row = progress.Add("usb:0-1");
    progress.Started(row, 31);
    progress.Step(row);
    progress.Say(row, "Update and Verify OK!");
    progress.Ended(row, "verified");
    // Told after the device has ended, and still written under its name; in this style the steps,
    // the said line and the ending leave no output.
    progress.Tell(row, "Note: kept");
    progress.Close();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "usb:0-1: Note: kept\n");
}

TEST(DeviceLines, TellsEachWholeLineOnceAndTheRestAtTheEnd) {
    std::vector<std::string> told;
    DeviceLines lines([&](const std::string& line) { told.push_back(line); });
    // The second line is split over two writes: "sec" must be kept until its newline comes.
    lines << "first\nsec";
    lines << "ond" << std::endl;
    EXPECT_EQ(told, (std::vector<std::string>{"first", "second"})) << "a line is told once it ends";
    lines << "no end";
    // A flush alone ends no line, so the text is still held and the next write joins it; only a
    // newline or Finish hands it on.
    lines.flush();
    EXPECT_EQ(told.size(), 2u);
    lines << ", still";
    lines.Finish();
    EXPECT_EQ(told, (std::vector<std::string>{"first", "second", "no end, still"}));
    lines.Finish();
    EXPECT_EQ(told.size(), 3u) << "nothing is told twice";
}

}  // namespace
}  // namespace updater::cli
