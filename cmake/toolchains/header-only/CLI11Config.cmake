include(${CMAKE_CURRENT_LIST_DIR}/StageHostHeaders.cmake)
updater_stage_host_headers(CLI11::CLI11 CLI)
