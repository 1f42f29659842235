// Pieces of the one JSON object the programs print with --json.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "common/hex_text.h"  // Hex16, Hex32: the JSON's numbers
#include "device/device_scan.h"

namespace updater::cli {

void PrintJson(const nlohmann::ordered_json& json);

// The object of a usage error: nothing was looked at, so only what the
// command line told.
nlohmann::ordered_json UsageErrorJson(const std::string& command, const std::string& product,
                                      const std::string& error);

// An interface that could not be opened: "path", "ids", "why" (the fixed
// text), and the system's "system_code" and "system_text" (null where it
// gave none).
nlohmann::ordered_json UnopenedJson(const ScanReport::Unopened& unopened);

// Who holds a device: {"program", "process"}, each null where the system
// did not tell; null when nobody does.
nlohmann::ordered_json HolderJson(const std::optional<DeviceHolder>& holder);

// A device another program holds: "path", "ids", "holder".
nlohmann::ordered_json InUseJson(const ScanReport::Unopened& inUse);

}  // namespace updater::cli
