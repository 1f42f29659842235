include(${CMAKE_CURRENT_LIST_DIR}/StageHostHeaders.cmake)
updater_stage_host_headers(nlohmann_json::nlohmann_json nlohmann)
