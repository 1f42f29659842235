# Paths of the machine that builds stay out of what it builds (__FILE__ in
# asserts, debug information, hence the ELF build id): checkouts at different
# paths build the same bytes. GCC tries the last map first, so a build folder
# inside the source tree maps to "." too.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
                      "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=.>")
endif()
# Folders that installing creates get the same modes whatever the umask of
# whoever builds the packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
