# Run by CPack for the installer once the files are staged: the uninstaller
# deletes them in name order. CPack would list them in the order the file
# system reads them, which differs between machines, and so would the
# installer's bytes.
file(GLOB_RECURSE staged LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_DIRECTORY}"
  "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT staged)
set(CPACK_NSIS_DELETE_FILES "")
set(CPACK_NSIS_DELETE_DIRECTORIES "")
foreach(path IN LISTS staged)
  string(REPLACE "/" "\\" name "${path}")
  if(IS_DIRECTORY "${CPACK_TEMPORARY_DIRECTORY}/${path}")
    # Deepest first: a folder goes once it is empty.
    string(PREPEND CPACK_NSIS_DELETE_DIRECTORIES "  RMDir \"$INSTDIR\\${name}\"\n")
  else()
    string(APPEND CPACK_NSIS_DELETE_FILES "  Delete \"$INSTDIR\\${name}\"\n")
  endif()
endforeach()
