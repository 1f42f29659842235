# The layers of the core and the platform adapters, each a target that may
# include only the folders the layer rule (cmake/LayerRule.cmake) lets its
# folder use. Every layer target gets an include root of its own in the
# build tree that holds links to just those folders, so an include that
# climbs (device/ including app/, say) fails to compile instead of slipping
# through.
#
#   updater_layer_includes(<target> <folder> [<used folder>...])
#
# <folder> is the target's folder below the source root, one of the rule's.
# Its root holds what the rule lets that folder use; a target that links
# less may name its used folders instead, each one the rule allows. On a
# Windows host, where links are not dependable, the target sees the whole
# source root (the Linux build enforces the rule).
include(${CMAKE_CURRENT_LIST_DIR}/LayerRule.cmake)
set(UPDATER_LAYER_ROOT "${CMAKE_BINARY_DIR}/layers")

function(updater_layer_includes target folder)
  if(NOT DEFINED UPDATER_LAYER_USES_${folder})
    message(FATAL_ERROR "updater_layer_includes(${target}): ${folder} is not in the layer rule (cmake/LayerRule.cmake)")
  endif()
  set(allowed ${UPDATER_LAYER_USES_${folder}})
  set(used ${folder} ${ARGN})
  if(NOT ARGN)
    set(used ${allowed})
  endif()
  list(REMOVE_DUPLICATES used)
  foreach(one IN LISTS used)
    if(NOT one IN_LIST allowed)
      message(FATAL_ERROR "updater_layer_includes(${target}): the layer rule does not let ${folder}/ use ${one}/")
    endif()
  endforeach()
  if(CMAKE_HOST_WIN32)
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    return()
  endif()
  set(root "${UPDATER_LAYER_ROOT}/${target}")
  foreach(one IN LISTS used)
    if(NOT IS_DIRECTORY "${CMAKE_SOURCE_DIR}/${one}")
      message(FATAL_ERROR "updater_layer_includes(${target}): no folder ${one}")
    endif()
    get_filename_component(parent "${root}/${one}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${root}/${one}")
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${one}" "${root}/${one}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
