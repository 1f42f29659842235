# The layers of the core, each a target that may include only the folders
# below it. Every layer target gets an include root of its own in the build
# tree that holds links to just those folders, so an include that climbs
# (device/ including app/, say) fails to compile instead of slipping through.
#
#   updater_layer_includes(<target> <folder>...)
#
# <folder> is a path below the source root: its own folder and each folder
# it may use. On a Windows host, where links are not dependable, the target
# sees the whole source root (the Linux build enforces the rule).
set(UPDATER_LAYER_ROOT "${CMAKE_BINARY_DIR}/layers")

function(updater_layer_includes target)
  if(CMAKE_HOST_WIN32)
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    return()
  endif()
  set(root "${UPDATER_LAYER_ROOT}/${target}")
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "updater_layer_includes(${target}): no folder ${folder}")
    endif()
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${root}/${folder}")
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
