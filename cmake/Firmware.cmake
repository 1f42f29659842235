# Firmware packages: the sample data shipped in firmware/sample, or the real
# release files from UPDATER_FIRMWARE_DIR.
if(UPDATER_FIRMWARE_DIR)
  set(UPDATER_FIRMWARE_SOURCE_DIR "${UPDATER_FIRMWARE_DIR}")
  set(UPDATER_FIRMWARE_IS_SAMPLE OFF)
  message(STATUS "Firmware: real release files from ${UPDATER_FIRMWARE_DIR}")
else()
  set(UPDATER_FIRMWARE_SOURCE_DIR "${CMAKE_SOURCE_DIR}/firmware/sample")
  set(UPDATER_FIRMWARE_IS_SAMPLE ON)
  message(WARNING
    "Firmware: this build carries SAMPLE firmware, not a real release. "
    "Its programs update only the built-in emulated device and refuse real products "
    "(flashing sample data would leave a product stuck in its bootloader). "
    "Configure with -DUPDATER_FIRMWARE_DIR=<folder with the release files> for a real build.")
  if(UPDATER_SAMPLE_ON_DEVICES)
    message(WARNING "Firmware: UPDATER_SAMPLE_ON_DEVICES is ON: sample firmware will be flashed into "
      "any device that answers as the bootloader. Use this only on a test rig.")
  endif()
endif()

# Every product of the registry needs its three release files. A product
# just added has no sample files yet: the generator, which needs none, makes
# them (docs/architecture.md: A new product).
set(UPDATER_FIRMWARE_MISSING "")
foreach(product IN LISTS UPDATER_PRODUCTS)
  foreach(ext bin sums release)
    if(NOT EXISTS "${UPDATER_FIRMWARE_SOURCE_DIR}/${product}.${ext}")
      list(APPEND UPDATER_FIRMWARE_MISSING ${product}.${ext})
    endif()
  endforeach()
endforeach()
if(UPDATER_FIRMWARE_MISSING)
  list(JOIN UPDATER_FIRMWARE_MISSING ", " missing)
  if(NOT UPDATER_FIRMWARE_IS_SAMPLE)
    message(FATAL_ERROR "Firmware: ${UPDATER_FIRMWARE_DIR} lacks ${missing}")
  endif()
  message(WARNING "Firmware: firmware/sample lacks ${missing}. Only the target make_sample_firmware "
    "builds until they are made: run it with the folder firmware/sample, then configure again.")
endif()

# updater_add_firmware(<product>): the library updater_firmware_<product>,
# whose function (UPDATER_PRODUCT_<product>_FIRMWARE_FUNCTION, e.g.
# ReceiverFirmware()) returns the product's firmware package; the release
# files must hold the registry's block count.
function(updater_add_firmware name)
  set(function ${UPDATER_PRODUCT_${name}_FIRMWARE_FUNCTION})
  set(blocks ${UPDATER_PRODUCT_${name}_BLOCK_COUNT})
  set(generated "${CMAKE_BINARY_DIR}/generated/${name}_firmware.cpp")
  set(inputs
    "${UPDATER_FIRMWARE_SOURCE_DIR}/${name}.bin"
    "${UPDATER_FIRMWARE_SOURCE_DIR}/${name}.sums"
    "${UPDATER_FIRMWARE_SOURCE_DIR}/${name}.release")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND ${CMAKE_COMMAND}
      -DPRODUCT=${name} -DFUNCTION=${function} -DBLOCKS=${blocks}
      -DDIR=${UPDATER_FIRMWARE_SOURCE_DIR} -DSAMPLE=${UPDATER_FIRMWARE_IS_SAMPLE}
      -DSAMPLE_ON_DEVICES=${UPDATER_SAMPLE_ON_DEVICES}
      -DOUT=${generated}
      -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFirmware.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/EmbedFirmware.cmake
    COMMENT "Embedding the ${name} firmware package"
    VERBATIM)
  add_library(updater_firmware_${name} STATIC "${generated}")
  target_link_libraries(updater_firmware_${name} PUBLIC updater_firmware PRIVATE updater_warnings)
  # The source is made during the build, so a compiler cache, finding it
  # newer than the build's start, may pass the compiler its paths relative to
  # the folder it compiles in (the object's with Makefiles, the build's with
  # Ninja) where another build passes them absolute: both forms of the build
  # folder's paths are named alike in the debug information, hence the build id.
  file(RELATIVE_PATH build_root "${CMAKE_CURRENT_BINARY_DIR}" "${CMAKE_BINARY_DIR}")
  string(REGEX REPLACE "/+$" "" build_root "${build_root}")
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(build_root "")  # Ninja compiles in the build folder itself
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    foreach(relative generated layers)
      if(build_root)
        set(relative "${build_root}/${relative}")
      endif()
      string(REGEX REPLACE "^.*/" "" top "${relative}")
      target_compile_options(updater_firmware_${name} PRIVATE "-ffile-prefix-map=${relative}=./${top}")
    endforeach()
  endif()
endfunction()
