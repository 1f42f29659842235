# The product registry (firmware/products.json): every product's facts, read
# once here. Sets
#
#   UPDATER_PRODUCTS                      the names, in the registry's order
#   UPDATER_PRODUCT_<name>_<FIELD>        each fact: CAPTION, DEVICE_TEXT,
#       IDENTITY_BYTE (0xNN), BLOCK_COUNT, HELD_BACK_BLOCK (-1: none),
#       SWITCHES_APPLICATION_MODE and RAISES_TIMER_RESOLUTION (ON/OFF),
#       PROGRAM_DESCRIPTION, WHAT, KEYWORDS (a list), and the C++ names
#       PROFILE (kReceiverProfile) and FIRMWARE_FUNCTION (ReceiverFirmware)
#
# and writes the C++ profiles into UPDATER_GENERATED_INCLUDE_DIR/firmware/
# product_registry.h (included by firmware/device_profile.h).
set(UPDATER_PRODUCT_REGISTRY "${CMAKE_SOURCE_DIR}/firmware/products.json")
set(UPDATER_GENERATED_INCLUDE_DIR "${CMAKE_BINARY_DIR}/generated/include")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${UPDATER_PRODUCT_REGISTRY}")
file(READ "${UPDATER_PRODUCT_REGISTRY}" registry)

function(updater_registry_error product text)
  message(FATAL_ERROR "${UPDATER_PRODUCT_REGISTRY}: product ${product}: ${text}")
endfunction()

# A C++ string literal of `text`, byte for byte (trailing spaces included).
function(updater_cpp_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(UPDATER_PRODUCTS "")
set(profiles_cpp "")
set(profile_list_cpp "")
set(firmware_functions_cpp "")
set(identities "")
string(JSON product_count LENGTH "${registry}" products)
math(EXPR last "${product_count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${registry}" products ${i} name)
  if(NOT name MATCHES "^[a-z][a-z0-9]*$")
    updater_registry_error("${name}" "the name must be lowercase letters and digits (it names files and programs)")
  endif()
  if(name IN_LIST UPDATER_PRODUCTS)
    updater_registry_error(${name} "named twice")
  endif()
  list(APPEND UPDATER_PRODUCTS ${name})
  set(p UPDATER_PRODUCT_${name})

  foreach(field caption:CAPTION deviceText:DEVICE_TEXT programDescription:PROGRAM_DESCRIPTION what:WHAT)
    string(REPLACE ":" ";" field "${field}")
    list(GET field 0 key)
    list(GET field 1 var)
    string(JSON value ERROR_VARIABLE missing GET "${registry}" products ${i} ${key})
    if(missing OR value STREQUAL "")
      updater_registry_error(${name} "no ${key}")
    endif()
    # These texts go into desktop entries, shell and installer scripts as
    # they are.
    if(value MATCHES "[\"`$\\\n]")
      updater_registry_error(${name} "${key} must not hold quotes, backquotes, $, backslashes or line breaks")
    endif()
    set(${p}_${var} "${value}")
  endforeach()

  string(JSON identity GET "${registry}" products ${i} identityByte)
  if(NOT identity MATCHES "^0x[0-9A-F][0-9A-F]$")
    updater_registry_error(${name} "identityByte must be written 0xNN (upper-case hex)")
  endif()
  if(identity IN_LIST identities)
    updater_registry_error(${name} "identityByte ${identity} is another product's: a bootloader must tell them apart")
  endif()
  list(APPEND identities ${identity})
  set(${p}_IDENTITY_BYTE ${identity})

  string(JSON blocks GET "${registry}" products ${i} blockCount)
  if(NOT blocks MATCHES "^[1-9][0-9]*$")
    updater_registry_error(${name} "blockCount must be a positive number")
  endif()
  set(${p}_BLOCK_COUNT ${blocks})

  string(JSON held_back_type TYPE "${registry}" products ${i} heldBackBlock)
  if(held_back_type STREQUAL "NULL")
    set(${p}_HELD_BACK_BLOCK -1)
    set(held_back_cpp kNoHeldBackBlock)
  else()
    string(JSON held_back GET "${registry}" products ${i} heldBackBlock)
    if(NOT held_back MATCHES "^[0-9]+$" OR NOT held_back LESS blocks)
      updater_registry_error(${name} "heldBackBlock must be null or a block from 0 to ${blocks} - 1")
    endif()
    set(${p}_HELD_BACK_BLOCK ${held_back})
    set(held_back_cpp ${held_back})
  endif()

  foreach(field switchesApplicationMode:SWITCHES_APPLICATION_MODE raisesTimerResolution:RAISES_TIMER_RESOLUTION)
    string(REPLACE ":" ";" field "${field}")
    list(GET field 0 key)
    list(GET field 1 var)
    string(JSON value GET "${registry}" products ${i} ${key})
    if(NOT value MATCHES "^(ON|OFF)$")
      updater_registry_error(${name} "${key} must be true or false")
    endif()
    set(${p}_${var} ${value})
    if(value)
      set(${key}_cpp true)
    else()
      set(${key}_cpp false)
    endif()
  endforeach()

  set(${p}_KEYWORDS "")
  string(JSON keyword_count ERROR_VARIABLE missing LENGTH "${registry}" products ${i} keywords)
  if(NOT missing AND keyword_count GREATER 0)
    math(EXPR last_keyword "${keyword_count} - 1")
    foreach(k RANGE ${last_keyword})
      string(JSON keyword GET "${registry}" products ${i} keywords ${k})
      list(APPEND ${p}_KEYWORDS "${keyword}")
    endforeach()
  endif()

  # receiver -> kReceiverProfile, ReceiverFirmware().
  string(SUBSTRING "${name}" 0 1 initial)
  string(SUBSTRING "${name}" 1 -1 rest)
  string(TOUPPER "${initial}" initial)
  set(${p}_PROFILE "k${initial}${rest}Profile")
  set(${p}_FIRMWARE_FUNCTION "${initial}${rest}Firmware")

  foreach(var NAME CAPTION DEVICE_TEXT PROGRAM_DESCRIPTION)
    if(var STREQUAL "NAME")
      updater_cpp_string("${name}" ${var}_cpp)
    else()
      updater_cpp_string("${${p}_${var}}" ${var}_cpp)
    endif()
  endforeach()
  string(APPEND profiles_cpp "
inline constexpr DeviceProfile ${${p}_PROFILE}{
    .name = ${NAME_cpp},
    .caption = ${CAPTION_cpp},
    .deviceText = ${DEVICE_TEXT_cpp},
    .identityByte = ${identity},
    .blockCount = ${blocks},
    .heldBackBlock = ${held_back_cpp},
    .switchesApplicationMode = ${switchesApplicationMode_cpp},
    .raisesTimerResolution = ${raisesTimerResolution_cpp},
    .programDescription = ${PROGRAM_DESCRIPTION_cpp},
};
")
  string(APPEND profile_list_cpp "&${${p}_PROFILE}, ")
  string(APPEND firmware_functions_cpp "const FirmwarePackage& ${${p}_FIRMWARE_FUNCTION}();\n")
endforeach()
string(REGEX REPLACE ", $" "" profile_list_cpp "${profile_list_cpp}")

file(CONFIGURE OUTPUT "${UPDATER_GENERATED_INCLUDE_DIR}/firmware/product_registry.h" CONTENT
"// Generated from firmware/products.json by cmake/Products.cmake. Do not edit:
// change the registry. Included by firmware/device_profile.h.
#pragma once

#include <array>

#include \"firmware/device_profile.h\"
#include \"firmware/firmware_package.h\"

namespace updater {
${profiles_cpp}
// Every product, in the registry's order.
inline constexpr std::array<const DeviceProfile*, ${product_count}> kProducts{${profile_list_cpp}};

// Each product's packaged firmware, from its library updater_firmware_<name>;
// a program links the one of its product.
${firmware_functions_cpp}
}  // namespace updater
" @ONLY)
