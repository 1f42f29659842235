// The usage error for words the command line has no place for, as the user
// wrote them and bounded: a script that passes a whole file list by mistake
// gets one short line, not every word back.
#pragma once

#include <span>
#include <string>

namespace updater::cli {

// How many of the words are shown before the rest are only counted.
inline constexpr std::size_t kUnexpectedWordsShown = 2;

// "The following arguments were not expected: foo bar and 99,998 more";
// `words` is not empty. A single word beyond those shown is shown too, as
// "and 1 more" would be no shorter.
std::string UnexpectedWordsText(std::span<const std::string> words);

}  // namespace updater::cli
