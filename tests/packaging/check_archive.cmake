# cmake -DARCHIVE=<file> -DWORK=<dir> -DEXPECTED=<entry=source;...> -P check_archive.cmake
# The release archive holds exactly the entries listed, each byte for byte
# the file it was made from. Entries are paths inside the archive.
include(${CMAKE_CURRENT_LIST_DIR}/package_checks.cmake)
kvz_require_inputs(check_archive ARCHIVE WORK EXPECTED)
if(NOT EXISTS ${ARCHIVE})
  message(FATAL_ERROR "no release archive at ${ARCHIVE}")
endif()

file(REMOVE_RECURSE ${WORK})
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${WORK})
file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${WORK} ${WORK}/*)
list(SORT found)

set(wanted "")
set(failures "")
foreach(pair IN LISTS EXPECTED)
  kvz_split_expected("${pair}" entry source)
  list(APPEND wanted ${entry})
  if(NOT EXISTS ${WORK}/${entry})
    continue()
  endif()
  kvz_expect_same_file(${entry} ${WORK}/${entry} ${source})
endforeach()
kvz_expect_same_entries(entries found wanted)
kvz_report_failures(${ARCHIVE})
message(STATUS "${ARCHIVE}: ${found}")
