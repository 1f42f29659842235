# Checks the forms cmake/ReleaseNotes.cmake makes of a CHANGELOG.md: for a
# release build, a build after it and a build before the first release, the
# Debian changelog's entries and versions, and the releases AppStream gets.
# Usage: cmake -DWORK=DIR -P packaging/check-release-notes.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ReleaseNotes.cmake)
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/CHANGELOG.md" "# Changes

Text before the first section is no release.

## Unreleased

- Pending change.

## 0.3.0 - 2027-03-01

- Prepared for the next release,
  on two lines.

## 0.2.0 - 2027-02-28

- Second & <better>.

## 0.1.0 - 2027-01-02

- First.
")
set(failures 0)
macro(expect what got want)
  if(NOT "${got}" STREQUAL "${want}")
    message(SEND_ERROR "${what}:\n${got}\ninstead of:\n${want}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# base | commits since | the releases up to base | the changes since (each
# item's first line) | the first Debian entry's line | its date. Before the
# first release every section is still to come.
set(cases
  "0.2.0|0|0.2.0,0.1.0|Pending change.,Prepared for the next release,|pkg (0.2.0+fw1.2) unstable|Sun, 28 Feb 2027 00:00:00 +0000"
  "0.2.0|5|0.2.0,0.1.0|Pending change.,Prepared for the next release,|pkg (0.2.0+git5.gabcdef0+fw1.2) unstable|@BUILD_DATE@"
  "0.0.0|9||Pending change.,Prepared for the next release,,Second & <better>.,First.|pkg (0.0.0+git9.gabcdef0+fw1.2) unstable|@BUILD_DATE@"
  "0.3.0|0|0.3.0,0.2.0,0.1.0|Pending change.|pkg (0.3.0+fw1.2) unstable|Mon, 01 Mar 2027 00:00:00 +0000"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 base)
  list(GET fields 1 commits)
  list(GET fields 2 want_releases)
  list(GET fields 3 want_pending)
  list(GET fields 4 want_first)
  list(GET fields 5 want_date)
  updater_read_release_notes("${WORK}/CHANGELOG.md" ${base})
  string(REPLACE ";" "," releases "${UPDATER_NOTES_RELEASES}")
  expect("releases up to ${base}" "${releases}" "${want_releases}")
  # Each pending item's first line.
  set(pending "")
  foreach(item IN LISTS UPDATER_NOTES_PENDING_ITEMS)
    string(REGEX REPLACE "\n.*" "" item "${item}")
    list(APPEND pending "${item}")
  endforeach()
  string(REPLACE ";" "," pending "${pending}")
  expect("changes since ${base}" "${pending}" "${want_pending}")
  set(package_version "${base}")
  if(NOT commits EQUAL 0)
    string(APPEND package_version "+git${commits}.gabcdef0")
  endif()
  string(APPEND package_version "+fw1.2")
  updater_notes_debian_changelog(pkg ${package_version} ${base} ${commits} "M <m@example.org>" "Firmware: x." text)
  string(REGEX MATCH "^[^\n]* unstable" first "${text}")
  expect("first entry at ${base}+${commits}" "${first}" "${want_first}")
  string(REGEX MATCH "\n -- M <m@example.org>  ([^\n]*)" ignored "${text}")
  expect("first entry's date at ${base}+${commits}" "${CMAKE_MATCH_1}" "${want_date}")
  # Every earlier release is an entry of its own, newest first.
  string(REGEX MATCHALL "\npkg \\(([0-9.]+)\\)" older "${text}")
  string(REGEX REPLACE "\npkg \\(([0-9.]+)\\)" "\\1" older "${older}")
  set(want_older "${UPDATER_NOTES_RELEASES}")
  if(commits EQUAL 0)
    list(REMOVE_ITEM want_older "${base}")
  endif()
  expect("earlier entries at ${base}+${commits}" "${older}" "${want_older}")
endforeach()

# Continuation lines stay in their item; AppStream gets them escaped on one line.
updater_read_release_notes("${WORK}/CHANGELOG.md" 0.3.0)
updater_notes_debian_items("${UPDATER_NOTES_0.3.0_ITEMS}" debian)
expect("Debian items" "${debian}" "  * Prepared for the next release,\n    on two lines.\n")
updater_notes_appstream_items("${UPDATER_NOTES_0.2.0_ITEMS}" "" appstream)
expect("AppStream items" "${appstream}" "<li>Second &amp; &lt;better&gt;.</li>\n")
updater_notes_debian_date(2027-01-02 date)
expect("a date" "${date}" "Sat, 02 Jan 2027 00:00:00 +0000")
updater_notes_debian_date(2028-02-29 date)
expect("a leap day" "${date}" "Tue, 29 Feb 2028 00:00:00 +0000")

if(failures GREATER 0)
  message(FATAL_ERROR "check-release-notes: ${failures} failure(s)")
endif()
message(STATUS "check-release-notes: all checks passed")
