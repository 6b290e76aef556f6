# cmake -DBUILD_DIR=<dir> -DPREFIX=<dir> -DPROGRAM=<path in prefix> -DPLUGIN=<file name>
#       [-DEMULATOR=<command;args>] -P check_install.cmake
# `cmake --install` into a fresh prefix, then the installed kvzhost, run
# without --plugin, loads the installed plug-in (not the one in the build
# tree) and lists what it registers.
include(${CMAKE_CURRENT_LIST_DIR}/package_checks.cmake)
kvz_require_inputs(check_install BUILD_DIR PREFIX PROGRAM PLUGIN)

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed")
endif()

execute_process(COMMAND ${EMULATOR} ${PREFIX}/${PROGRAM} inspect
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed kvzhost inspect: exit ${status}\n${report}${errors}")
endif()
get_filename_component(prefix_name ${PREFIX} NAME)
string(REGEX MATCH "plug-in: [^\r\n]*" loaded "${report}")
if(NOT loaded MATCHES "${prefix_name}.*${PLUGIN}$")
  message(FATAL_ERROR "installed kvzhost loaded another plug-in than the installed one: '${loaded}'")
endif()
if(NOT report MATCHES "class Base64KVZ")
  message(FATAL_ERROR "installed kvzhost does not list the class:\n${report}")
endif()
message(STATUS "installed kvzhost: ${loaded}")
