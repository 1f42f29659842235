# The committed sample data must be exactly what make_sample_firmware makes,
# for every product of the registry.
#
#   cmake -DGENERATOR=<make_sample_firmware> -DCOMMITTED=<dir> -DWORK=<dir> "-DPRODUCTS=receiver;..." -P check_sample_firmware.cmake
if(NOT PRODUCTS)
  message(FATAL_ERROR "check_sample_firmware: PRODUCTS is empty")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${GENERATOR}" "${WORK}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "make_sample_firmware failed: ${rc}")
endif()
foreach(product IN LISTS PRODUCTS)
  foreach(ext bin sums release)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
      "${WORK}/${product}.${ext}" "${COMMITTED}/${product}.${ext}" RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "${product}.${ext} differs from what make_sample_firmware makes")
    endif()
  endforeach()
endforeach()
