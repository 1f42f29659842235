# 64-bit Windows on x86-64 (Debian: g++-mingw-w64-x86-64-posix). Built beside
# the i686 product so the programs can be run here under wine64.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(UPDATER_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
