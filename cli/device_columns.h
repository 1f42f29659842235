// A device as the listings show it: its node path, and beside it where it is
// plugged in, the name that lasts across a replug, when that is known.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace updater::cli {

// "/dev/hidraw3  usb:1-2", or the path alone where the place is unknown.
std::string PathAndPlace(const std::string& path, const std::string& location);

// A JSON object's "location": the place, or null where it is unknown.
nlohmann::ordered_json LocationJson(const std::string& location);

}  // namespace updater::cli
