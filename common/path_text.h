// A path as UTF-8 text, for messages: Windows paths may hold what the ANSI
// code page cannot spell.
#pragma once

#include <filesystem>
#include <string>

namespace updater {

std::string PathText(const std::filesystem::path& path);

}  // namespace updater
