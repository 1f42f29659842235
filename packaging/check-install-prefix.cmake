# cmake --install with a prefix writes nothing outside it. Installs the build
# tree under DESTDIR (a jail: even a wrong absolute destination lands inside
# it) with the prefix /opt/updater-prefix, then checks that every file is
# under the prefix, the udev rule among them.
#   cmake -DBUILD=<build tree> -DWORK=<scratch folder> -P check-install-prefix.cmake
set(prefix /opt/updater-prefix)
file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "DESTDIR=${WORK}" ${CMAKE_COMMAND} --install "${BUILD}" --prefix ${prefix}
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/*")
set(outside "")
foreach(path ${installed})
  if(NOT "/${path}" MATCHES "^${prefix}/")
    list(APPEND outside "/${path}")
  endif()
endforeach()
if(outside)
  list(JOIN outside "\n  " outside)
  message(FATAL_ERROR "cmake --install --prefix ${prefix} wrote outside the prefix:\n  ${outside}")
endif()
foreach(expected lib/udev/rules.d/70-controller-updater.rules share/doc/controller-updater/copyright
    share/doc/controller-updater/docs/command-line.md)
  if(NOT EXISTS "${WORK}${prefix}/${expected}")
    message(FATAL_ERROR "cmake --install --prefix ${prefix} did not install ${expected}")
  endif()
endforeach()
list(LENGTH installed count)
message(STATUS "${count} files, all under ${prefix}")
