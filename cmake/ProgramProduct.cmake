# updater_program_product(<target> <product>): builds <target> for one
# product of the registry. Its sources include "program_product.h", which
# gives kProgramProfile and ProgramFirmware(); the target links the product's
# firmware library (updater_firmware_<product>) and nothing of the others'.
function(updater_program_product target product)
  if(NOT product IN_LIST UPDATER_PRODUCTS)
    message(FATAL_ERROR "updater_program_product(${target}): ${product} is not in the product registry")
  endif()
  set(UPDATER_PROGRAM ${target})
  set(UPDATER_PROGRAM_PROFILE ${UPDATER_PRODUCT_${product}_PROFILE})
  set(UPDATER_PROGRAM_FIRMWARE ${UPDATER_PRODUCT_${product}_FIRMWARE_FUNCTION})
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_product")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/program_product.h.in" "${dir}/program_product.h" @ONLY)
  target_include_directories(${target} PRIVATE "${dir}")
  target_link_libraries(${target} PRIVATE updater_firmware_${product})
endfunction()
