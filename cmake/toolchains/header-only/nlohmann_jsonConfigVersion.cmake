# The version of the host's package, whose headers the config stages.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake OPTIONAL RESULT_VARIABLE host_version_file)
if(NOT host_version_file)
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
