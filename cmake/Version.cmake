# The programs' version, one for every place that shows it: a release is
# the tag vX.Y.Z; a build after it is X.Y.Z+gitN.gHASH (N commits since the
# tag, HASH the commit's first 7 hex digits), which sorts after the release
# and before the next one in dpkg's order, and in Windows' four-part version
# X.Y.Z.N. Tags like v1.2.0-rc1 are no releases. Before the first tag, X.Y.Z is 0.0.0 and N counts every commit.
# A tree without its git history (a source archive) takes the version of
# its VERSION file, which the archive carries.
#
# Sets UPDATER_VERSION (the full text), UPDATER_VERSION_BASE (X.Y.Z),
# UPDATER_VERSION_COMMITS (N, 0 for a release) and UPDATER_WIN32_VERSION
# (X.Y.Z.N). Also runs as a script, for the tests and the packaging
# scripts: cmake -DSOURCE_DIR=... -P cmake/Version.cmake prints the four.

# The version of the tree at DIR into the variables above, in the caller's
# scope; the files whose change may change it go into CONFIGURE_DEPENDS_OUT.
function(updater_derive_version dir configure_depends_out)
  set(depends "")
  set(text "")
  find_program(UPDATER_GIT git)
  set(toplevel "")
  if(UPDATER_GIT)
    execute_process(COMMAND "${UPDATER_GIT}" -C "${dir}" rev-parse --show-toplevel
      OUTPUT_VARIABLE toplevel OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed)
      set(toplevel "")
    endif()
  endif()
  file(REAL_PATH "${dir}" real_dir)
  if(toplevel)
    file(REAL_PATH "${toplevel}" toplevel)
  endif()
  if(toplevel STREQUAL real_dir)
    execute_process(COMMAND "${UPDATER_GIT}" -C "${dir}" rev-parse HEAD
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(SUBSTRING "${commit}" 0 7 short)
    execute_process(COMMAND "${UPDATER_GIT}" -C "${dir}" describe --tags --long --abbrev=40
        --match "v[0-9]*.[0-9]*.[0-9]*" --exclude "v*-*" HEAD
      OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE no_tag)
    if(NOT no_tag AND described MATCHES "^v([0-9]+\\.[0-9]+\\.[0-9]+)-([0-9]+)-g[0-9a-f]+$")
      set(base "${CMAKE_MATCH_1}")
      set(commits "${CMAKE_MATCH_2}")
    else()
      set(base 0.0.0)
      execute_process(COMMAND "${UPDATER_GIT}" -C "${dir}" rev-list --count HEAD
        OUTPUT_VARIABLE commits OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    if(commits EQUAL 0)
      set(text "${base}")
    else()
      set(text "${base}+git${commits}.g${short}")
    endif()
    # A commit, a checkout or a new tag moves these.
    execute_process(COMMAND "${UPDATER_GIT}" -C "${dir}" rev-parse --absolute-git-dir
      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    foreach(file HEAD logs/HEAD packed-refs refs/tags)
      if(EXISTS "${git_dir}/${file}")
        list(APPEND depends "${git_dir}/${file}")
      endif()
    endforeach()
  elseif(EXISTS "${dir}/VERSION")
    file(STRINGS "${dir}/VERSION" text LIMIT_COUNT 1)
    string(STRIP "${text}" text)
    list(APPEND depends "${dir}/VERSION")
  else()
    message(WARNING "${dir} is neither a git checkout nor a source archive with a VERSION file: version 0.0.0")
    set(text 0.0.0)
  endif()

  if(NOT text MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)(\\+git([0-9]+)\\.g[0-9a-f]+)?$")
    message(FATAL_ERROR "not a version of this project: '${text}'")
  endif()
  set(base "${CMAKE_MATCH_1}")
  set(commits 0)
  if(CMAKE_MATCH_3)
    set(commits "${CMAKE_MATCH_3}")
  endif()
  # Each part of a Windows version is 16 bits.
  set(fourth ${commits})
  if(fourth GREATER 65535)
    set(fourth 65535)
  endif()
  set(UPDATER_VERSION "${text}" PARENT_SCOPE)
  set(UPDATER_VERSION_BASE "${base}" PARENT_SCOPE)
  set(UPDATER_VERSION_COMMITS "${commits}" PARENT_SCOPE)
  set(UPDATER_WIN32_VERSION "${base}.${fourth}" PARENT_SCOPE)
  set(${configure_depends_out} "${depends}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR)
    get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  endif()
  updater_derive_version("${SOURCE_DIR}" ignored)
  # One "NAME=VALUE" a line on standard output.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "UPDATER_VERSION=${UPDATER_VERSION}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "UPDATER_VERSION_BASE=${UPDATER_VERSION_BASE}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "UPDATER_VERSION_COMMITS=${UPDATER_VERSION_COMMITS}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "UPDATER_WIN32_VERSION=${UPDATER_WIN32_VERSION}")
endif()
