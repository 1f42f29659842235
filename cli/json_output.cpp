#include "cli/json_output.h"

#include <iostream>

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
            {"ids", IdsText(unopened.ids)},
            {"why", DescribeOpenError(error)},
            {"system_code", error.systemCode ? nlohmann::ordered_json(*error.systemCode) : nullptr},
            {"system_text", error.systemText ? nlohmann::ordered_json(*error.systemText) : nullptr}};
}

}  // namespace updater::cli
