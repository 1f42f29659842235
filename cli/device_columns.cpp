#include "cli/device_columns.h"

namespace updater::cli {

std::string PathAndPlace(const std::string& path, const std::string& location) {
    return location.empty() ? path : path + "  " + location;
}

nlohmann::ordered_json LocationJson(const std::string& location) {
    return location.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(location);
}

}  // namespace updater::cli
