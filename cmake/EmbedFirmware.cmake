# Turns one product's release files into a C++ source with the image, its
# checksum table and the file release as constant data.
#
#   cmake -DPRODUCT=receiver -DFUNCTION=ReceiverFirmware -DBLOCKS=30
#         -DDIR=<release files> -DSAMPLE=ON|OFF -DSAMPLE_ON_DEVICES=ON|OFF
#         -DOUT=<file.cpp> -P EmbedFirmware.cmake
#
# Release files: PRODUCT.bin (the image, BLOCKS * 512 bytes), PRODUCT.sums
# (one 32-bit checksum per block, hex or decimal, one a line) and
# PRODUCT.release (the release word, e.g. 0x0116).
foreach(var PRODUCT FUNCTION BLOCKS DIR SAMPLE SAMPLE_ON_DEVICES OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedFirmware: ${var} is not set")
  endif()
endforeach()

set(image_file "${DIR}/${PRODUCT}.bin")
set(sums_file "${DIR}/${PRODUCT}.sums")
set(release_file "${DIR}/${PRODUCT}.release")
foreach(f ${image_file} ${sums_file} ${release_file})
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "EmbedFirmware: missing release file ${f}")
  endif()
endforeach()

file(SIZE "${image_file}" image_size)
math(EXPR expected_size "${BLOCKS} * 512")
if(NOT image_size EQUAL expected_size)
  message(FATAL_ERROR "EmbedFirmware: ${image_file} has ${image_size} bytes, the ${PRODUCT} needs ${expected_size}")
endif()

file(READ "${image_file}" image_hex HEX)
# The last block's transfer window runs 512 bytes past the image: pad with
# erased flash.
string(REPEAT "ff" 512 padding_hex)
string(APPEND image_hex "${padding_hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," image_bytes "${image_hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" image_bytes "${image_bytes}")

file(STRINGS "${sums_file}" sum_lines REGEX "[0-9A-Fa-fx]")
list(LENGTH sum_lines sum_count)
if(NOT sum_count EQUAL BLOCKS)
  message(FATAL_ERROR "EmbedFirmware: ${sums_file} has ${sum_count} checksums, the ${PRODUCT} has ${BLOCKS} blocks")
endif()
set(sums "")
foreach(line ${sum_lines})
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^(0[xX][0-9A-Fa-f]+|[0-9]+)$")
    message(FATAL_ERROR "EmbedFirmware: '${line}' in ${sums_file} is not a number")
  endif()
  string(APPEND sums "    ${line}u,\n")
endforeach()

file(STRINGS "${release_file}" release LIMIT_COUNT 1)
string(STRIP "${release}" release)
if(NOT release MATCHES "^0[xX][0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]?[0-9A-Fa-f]$")
  message(FATAL_ERROR "EmbedFirmware: ${release_file} must hold a 16-bit release like 0x0116")
endif()

if(SAMPLE)
  set(is_sample true)
else()
  set(is_sample false)
endif()
if(SAMPLE_ON_DEVICES)
  set(sample_on_devices true)
else()
  set(sample_on_devices false)
endif()

file(WRITE "${OUT}.tmp" "// Generated from ${DIR} by EmbedFirmware.cmake. Do not edit.
#include \"firmware/packaged_firmware.h\"

namespace updater {
namespace {

constexpr std::uint8_t kStorage[] = {
${image_bytes}
};

constexpr std::uint32_t kBlockChecksums[] = {
${sums}};

const FirmwarePackage kPackage{kStorage, ${BLOCKS}, kBlockChecksums, ${release}u, ${is_sample}, ${sample_on_devices}};

}  // namespace

const FirmwarePackage& ${FUNCTION}() { return kPackage; }

}  // namespace updater
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
