# Project-wide warnings; errors where UPDATER_WERROR is on (CI).
add_library(updater_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(updater_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(UPDATER_WERROR)
    target_compile_options(updater_warnings INTERFACE -Werror)
  endif()
endif()
