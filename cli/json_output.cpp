#include "cli/json_output.h"

#include <iostream>

#include "cli/device_columns.h"
#include "cli/exit_codes.h"
#include "cli/search_texts.h"

namespace updater::cli {

// Texts from the command line or the system may not be UTF-8: replaced
// rather than thrown over.
void PrintJson(const nlohmann::ordered_json& json) {
    std::cout << json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << std::endl;
}

nlohmann::ordered_json UsageErrorJson(const std::string& command, const std::string& product,
                                      const std::string& error) {
    nlohmann::ordered_json json;
    json["command"] = command;
    json["product"] = product;
    json["result"] = "usage-error";
    json["exit_status"] = kExitUsage;
    json["error"] = error;
    return json;
}

nlohmann::ordered_json UnopenedJson(const ScanReport::Unopened& unopened) {
    const OpenError& error = unopened.error;
    return {{"path", unopened.path},
            {"location", LocationJson(unopened.location)},
            {"ids", IdsText(unopened.ids)},
            {"why", DescribeOpenError(error)},
            {"system_code", error.systemCode ? nlohmann::ordered_json(*error.systemCode) : nullptr},
            {"system_text", error.systemText ? nlohmann::ordered_json(*error.systemText) : nullptr}};
}

nlohmann::ordered_json HolderJson(const std::optional<DeviceHolder>& holder) {
    if (!holder) return nullptr;
    return {{"program", holder->program ? nlohmann::ordered_json(*holder->program) : nullptr},
            {"process", holder->process ? nlohmann::ordered_json(*holder->process) : nullptr}};
}

nlohmann::ordered_json InUseJson(const ScanReport::Unopened& inUse) {
    return {{"path", inUse.path},
            {"location", LocationJson(inUse.location)},
            {"ids", IdsText(inUse.ids)},
            {"holder", HolderJson(inUse.error.holder)}};
}

}  // namespace updater::cli
