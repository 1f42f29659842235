# Run by CPack while packaging/sign-windows runs, once the Windows files are
# in the staging folder and before it packs them: signs the programs there,
# so that the zip and the installer carry signed programs and the build
# folder keeps the unsigned ones a rebuild is compared with.
if(NOT CPACK_GENERATOR MATCHES "^(ZIP|NSIS)$")
  return()
endif()
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*.exe")
list(LENGTH programs count)
if(count EQUAL 0)
  message(FATAL_ERROR "sign-staged: no program to sign in ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND "$ENV{UPDATER_SIGN_FILE}" "${program}" "${CPACK_NSIS_PACKAGE_NAME}"
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sign-staged: ${program} was not signed")
  endif()
endforeach()
message(STATUS "${CPACK_GENERATOR}: ${count} programs signed")
