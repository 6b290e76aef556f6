# cmake -DDEB=<file.deb> -P check_lintian.cmake
# Debian's lintian finds no error in the package; its warnings and notes are
# printed. Without lintian the check is skipped, saying so.
cmake_minimum_required(VERSION 3.25)
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("SKIP: lintian is not installed (Debian's lintian package)")
  return()
endif()
if(NOT EXISTS ${DEB})
  message(FATAL_ERROR "no Debian package at ${DEB}")
endif()
execute_process(COMMAND ${LINTIAN} --pedantic --display-info ${DEB}
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors TIMEOUT 300)
string(REGEX MATCHALL "(^|\n)E: [^\n]*" found_errors "${report}")
if(found_errors OR NOT status EQUAL 0)
  message(FATAL_ERROR "lintian ${DEB}: exit ${status}\n${report}${errors}")
endif()
if(report STREQUAL "")
  message(STATUS "lintian ${DEB}: nothing to report")
else()
  message(STATUS "lintian ${DEB}:\n${report}")
endif()
