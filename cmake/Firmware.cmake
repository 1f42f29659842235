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

# updater_add_profile(<name> <ProfileType> <block count> [SWITCH_APPLICATION_MODE]):
# the library updater_<name> with the profile's member functions and firmware
# package; SWITCH_APPLICATION_MODE adds the bootloader entry (bootentry/).
function(updater_add_profile name profile blocks)
  cmake_parse_arguments(PARSE_ARGV 3 arg "SWITCH_APPLICATION_MODE" "" "")
  set(generated "${CMAKE_BINARY_DIR}/generated/${name}_firmware.cpp")
  set(inputs
    "${UPDATER_FIRMWARE_SOURCE_DIR}/${name}.bin"
    "${UPDATER_FIRMWARE_SOURCE_DIR}/${name}.sums"
    "${UPDATER_FIRMWARE_SOURCE_DIR}/${name}.release")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND ${CMAKE_COMMAND}
      -DPRODUCT=${name} -DPROFILE=${profile} -DBLOCKS=${blocks}
      -DDIR=${UPDATER_FIRMWARE_SOURCE_DIR} -DSAMPLE=${UPDATER_FIRMWARE_IS_SAMPLE}
      -DOUT=${generated}
      -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFirmware.cmake
    DEPENDS ${inputs} ${CMAKE_SOURCE_DIR}/cmake/EmbedFirmware.cmake
    COMMENT "Embedding the ${name} firmware package"
    VERBATIM)

  set(sources ${UPDATER_PROFILE_SOURCES} ${UPDATER_APP_SOURCES})
  if(arg_SWITCH_APPLICATION_MODE)
    list(APPEND sources ${UPDATER_BOOTENTRY_SOURCES})
  endif()
  add_library(updater_${name} STATIC ${sources} "${generated}")
  target_compile_definitions(updater_${name} PRIVATE
    UPDATER_PROFILE=${profile}
    UPDATER_SAMPLE_ON_DEVICES=$<BOOL:${UPDATER_SAMPLE_ON_DEVICES}>)
  target_include_directories(updater_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(updater_${name} PUBLIC updater_device updater_firmware updater_common
    PRIVATE updater_warnings)
  if(arg_SWITCH_APPLICATION_MODE)
    target_link_libraries(updater_${name} PUBLIC updater_entry_request)
  endif()
endfunction()
