# Checks the layering of the core and the platform adapters against the one
# rule (cmake/LayerRule.cmake), and the naming rule, as a test:
#  1. every quoted include in a layer's folder names only the folders that
#     layer may use;
#  2. the layer targets' include roots really refuse a climbing include: a
#     one-line source that includes a higher layer's header fails to compile
#     against the lower layer's root, and one that includes its own compiles;
#  3. no name in the sources begins with g_ (no program-wide variables);
#  4. the layers use names of their own for the dialog's controls and
#     handlers: Win32 resource IDs stay in platform/win32_dialog.
#
#   cmake -DSOURCE=<tree> -DLAYERS=<build>/layers -DGENERATED=<build>/generated/include
#         -DCXX=<compiler> -DWORK=<dir> -P check_layers.cmake
#
# GENERATED holds only headers made from data (the product registry's), which
# include the layer's own headers and so compile only where those are seen.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE LAYERS GENERATED CXX WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers: ${var} is not set")
  endif()
endforeach()

# The rule itself, as the build's include roots are made from it.
include("${SOURCE}/cmake/LayerRule.cmake")
set(layers ${UPDATER_CORE_LAYERS} ${UPDATER_PLATFORM_LAYERS})

set(failures "")

# 1. The include lines of every layer's sources (and 4., their names): the
# folder an include names must be one the rule lets the layer use.
foreach(layer IN LISTS layers)
  set(allowed ${UPDATER_LAYER_USES_${layer}})
  file(GLOB sources "${SOURCE}/${layer}/*.h" "${SOURCE}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include \"[^\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([^/\"]+)/.*" "\\1" top "${line}")
      string(REGEX REPLACE "^#include \"(.+)/[^/\"]+\".*" "\\1" folder "${line}")
      if(NOT top IN_LIST UPDATER_TOP_FOLDERS)
        continue()
      endif()
      set(used FALSE)
      foreach(one IN LISTS allowed)
        if(folder STREQUAL one OR folder MATCHES "^${one}/")
          set(used TRUE)
        endif()
      endforeach()
      if(NOT used)
        file(RELATIVE_PATH shown "${SOURCE}" "${source}")
        list(APPEND failures "${shown}: ${line} climbs (${layer}/ may use ${allowed})")
      endif()
    endforeach()
    # 4. No Win32 resource IDs or handler names.
    file(STRINGS "${source}" win32_names REGEX "(^|[^A-Za-z0-9_])(ID[CDMRS]_[A-Z]|IDOK|OnBn[A-Z]|OnSysCommand)")
    if(win32_names)
      file(RELATIVE_PATH shown "${SOURCE}" "${source}")
      list(APPEND failures "${shown}: a Win32 name: ${win32_names}")
    endif()
  endforeach()
endforeach()

# 2. The include roots, through the compiler.
file(MAKE_DIRECTORY "${WORK}")
# The target whose root is probed for each folder's.
set(target_common updater_common)
set(target_firmware updater_firmware)
set(target_device updater_device)
set(target_update updater_update)
set(target_bootentry updater_bootentry)
set(target_emulated updater_emulated)
set(target_history updater_history)
set(target_app updater_app)
set(target_cli updater_cli_common)
set(target_platform/linux_usb updater_linux_usb)
function(try_include layer header expect_ok)
  string(REPLACE "/" "_" name "${layer}")
  set(probe "${WORK}/${name}_probe.cpp")
  file(WRITE "${probe}" "#include \"${header}\"\n")
  execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only -I "${LAYERS}/${target_${layer}}" -I "${GENERATED}"
    "${probe}"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(expect_ok AND NOT result EQUAL 0)
    set(failures "${failures};${layer}/ cannot include its own ${header}" PARENT_SCOPE)
  elseif(NOT expect_ok AND result EQUAL 0)
    set(failures "${failures};${layer}/ could include ${header} from a layer above it" PARENT_SCOPE)
  endif()
endfunction()
try_include(common common/clock.h TRUE)
try_include(common device/hid_bus.h FALSE)
try_include(device device/hid_bus.h TRUE)
try_include(device app/dialog_view.h FALSE)
try_include(device update/update_firmware.h FALSE)
try_include(device firmware/device_profile.h FALSE)
try_include(firmware device/hid_bus.h FALSE)
try_include(update update/update_firmware.h TRUE)
try_include(update app/dialog_view.h FALSE)
try_include(update bootentry/rumble_port.h FALSE)
try_include(bootentry bootentry/rumble_port.h TRUE)
try_include(bootentry update/update_firmware.h FALSE)
try_include(emulated app/dialog_view.h FALSE)
try_include(app cli/exit_codes.h FALSE)
try_include(app history/history_file.h TRUE)
try_include(history history/history_file.h TRUE)
try_include(history update/update_firmware.h TRUE)
try_include(history app/dialog_view.h FALSE)
try_include(cli cli/command.h TRUE)
try_include(cli app/dialog_view.h FALSE)
try_include(cli bootentry/rumble_port.h FALSE)
try_include(platform/linux_usb platform/linux_usb/usb_string_request.h TRUE)
try_include(platform/linux_usb device/hid_bus.h FALSE)

# 3. No program-wide g_ names anywhere in the sources.
file(GLOB_RECURSE all_sources "${SOURCE}/*.h" "${SOURCE}/*.cpp" "${SOURCE}/*.in")
foreach(source IN LISTS all_sources)
  if(source MATCHES "/build[^/]*/|/\\.git/")
    continue()
  endif()
  file(STRINGS "${source}" hits REGEX "(^|[^A-Za-z0-9_])g_[A-Za-z]")
  if(hits)
    file(RELATIVE_PATH shown "${SOURCE}" "${source}")
    list(APPEND failures "${shown}: a g_ name: ${hits}")
  endif()
endforeach()

list(FILTER failures EXCLUDE REGEX "^$")
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Layering or naming rule broken:\n  ${text}")
endif()
message(STATUS "Layers and names: fine")
