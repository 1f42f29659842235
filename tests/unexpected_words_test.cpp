// The list of words the command line had no place for: in the order given,
// and bounded however many there are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/unexpected_words.h"

namespace updater::cli {
namespace {

std::vector<std::string> Words(std::size_t count) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < count; ++i) words.push_back("w" + std::to_string(i));
    return words;
}

TEST(UnexpectedWords, AreListedInTheUsersOrderAndBounded) {
    const struct {
        std::vector<std::string> words;
        std::string text;
    } cases[] = {
        {{"foo"}, "The following argument was not expected: foo"},
        {{"foo", "bar"}, "The following arguments were not expected: foo bar"},
        {{"b", "a", "c"}, "The following arguments were not expected: b a c"},  // "and 1 more" is no shorter
        {Words(4), "The following arguments were not expected: w0 w1 and 2 more"},
        {Words(1002), "The following arguments were not expected: w0 w1 and 1,000 more"},
        {Words(100000), "The following arguments were not expected: w0 w1 and 99,998 more"},
        {Words(1000002), "The following arguments were not expected: w0 w1 and 1,000,000 more"},
        {{"", "x"}, "The following arguments were not expected:  x"},
    };
    for (const auto& c : cases) EXPECT_EQ(UnexpectedWordsText(c.words), c.text) << c.words.size() << " words";
}

}  // namespace
}  // namespace updater::cli
