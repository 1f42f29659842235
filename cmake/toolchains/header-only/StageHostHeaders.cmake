# A header-only library from the build host's Debian package, for a cross
# build. Its folder under /usr/include is linked into a folder of its own in
# the build tree, so the cross compiler sees that library and nothing else of
# the host's /usr/include (whose C library headers would shadow MinGW's).
function(updater_stage_host_headers target folder)
  if(TARGET ${target})
    return()
  endif()
  if(NOT IS_DIRECTORY /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: install the Debian package (scripts/install-deps)")
  endif()
  set(stage ${CMAKE_BINARY_DIR}/host-headers/${folder})
  file(MAKE_DIRECTORY ${stage})
  if(NOT EXISTS ${stage}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${stage}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${stage})
endfunction()
