/*
 * Words the usage error for surplus arguments, showing the first few and counting the rest.
 */
#include "cli/unexpected_words.h"

namespace updater::cli {

namespace {

// 99998 as "99,998".
std::string GroupedDigits(std::size_t count) {
    std::string digits = std::to_string(count);
    // Working from the right keeps the positions still to come valid: 1234567 gets a comma at 4,
    // then at 1, giving "1,234,567".
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

std::string UnexpectedWordsText(std::span<const std::string> words) {
    std::string text = words.size() > 1 ? "The following arguments were not expected:"
                                        : "The following argument was not expected:";
    // Three words are all shown; four become two and "and 2 more".
    const std::size_t shown = words.size() > kUnexpectedWordsShown + 1 ? kUnexpectedWordsShown : words.size();
    for (std::size_t i = 0; i < shown; ++i) text += " " + words[i];
    if (shown < words.size()) text += " and " + GroupedDigits(words.size() - shown) + " more";
    return text;
}

}  // namespace updater::cli
