#include <cstdio>
#include <iostream>

#include "cli/updater_cli.h"

namespace updater::cli {

std::string Hex16(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

void PrintJson(const nlohmann::ordered_json& json) { std::cout << json.dump(2) << std::endl; }

}  // namespace updater::cli
