# cmake -DPAGE=<kvzhost.1> -DPROGRAM=<kvzhost> -P check_man_page.cmake
#   Every option that `kvzhost --help` and `kvzhost COMMAND --help` print
#   has an entry of its own in the manual page, every option the page has an
#   entry for is one of those, and every command has an entry.
# cmake -DPAGE=<kvzhost.1> [-DINSTALLED=<kvzhost.1.gz>] -DRENDER=ON -P check_man_page.cmake
#   The page renders without a warning, through groff and through man as a
#   reader opens it (skipped, saying so, without groff).
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED PAGE OR NOT EXISTS ${PAGE})
  message(FATAL_ERROR "check_man_page: no page at '${PAGE}'")
endif()

if(RENDER)
  find_program(GROFF groff)
  if(NOT GROFF)
    message("SKIP: groff is not installed (Debian's groff-base package)")
    return()
  endif()
  execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE} RESULT_VARIABLE status ERROR_VARIABLE warnings)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "groff -man -ww -z ${PAGE}: exit ${status}\n${warnings}")
  endif()
  find_program(MAN man)
  if(MAN AND DEFINED INSTALLED)
    # In a locale that is always there, so that man has nothing to say of it.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8 ${MAN} --warnings -l ${INSTALLED}
      RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings TIMEOUT 60)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR NOT text MATCHES "NAME\n +kvzhost")
      message(FATAL_ERROR "man --warnings -l ${INSTALLED}: exit ${status}\n${warnings}")
    endif()
  elseif(DEFINED INSTALLED)
    message(STATUS "man is not installed: the installed page was checked through groff only")
  endif()
  message(STATUS "${PAGE} renders without a warning")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/package_checks.cmake)
kvz_require_inputs(check_man_page PROGRAM)

# kvz_option_tokens(<text> <out>): the options named in <text>: words of a
# dash or two and a letter, at the start or after a blank, bracket, bar or
# comma (so that "plug-in" or "x86_64-linux-gnu" are none).
function(kvz_option_tokens text out)
  # Brackets would group a CMake list's elements: they become blanks first.
  string(REGEX REPLACE "[][(|,\t\n]" " " text " ${text}")
  string(REGEX MATCHALL " --?[A-Za-z][A-Za-z0-9-]*" words "${text}")
  set(tokens "")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 1 -1 token)
    list(APPEND tokens ${token})
  endforeach()
  list(REMOVE_DUPLICATES tokens)
  set(${out} ${tokens} PARENT_SCOPE)
endfunction()

# kvz_help(<args> <out>): what `kvzhost <args> --help` prints.
function(kvz_help out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "kvzhost ${ARGN} --help: exit ${status}\n${errors}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The commands, from the main help's "Commands:" list ("  name  what it does").
kvz_help(main_help)
if(NOT main_help MATCHES "\nCommands:\n(( +[a-z]+ +[^\n]*\n)+)")
  message(FATAL_ERROR "kvzhost --help lists no commands under 'Commands:':\n${main_help}")
endif()
string(REGEX MATCHALL "\n +[a-z]+ " command_words "\n${CMAKE_MATCH_1}")
set(commands "")
foreach(word IN LISTS command_words)
  string(STRIP "${word}" command)
  list(APPEND commands ${command})
endforeach()

set(help_text "${main_help}")
foreach(command IN LISTS commands)
  kvz_help(command_help ${command})
  string(APPEND help_text "\n${command_help}")
endforeach()
kvz_option_tokens("${help_text}" help_options)

# The page's entries: the tag line after each .TP, its font escapes and
# macro taken away.
file(STRINGS ${PAGE} page_lines)
set(tags "")
set(after_tp OFF)
foreach(line IN LISTS page_lines)
  if(after_tp)
    string(REPLACE "\\-" "-" tag "${line}")
    string(REGEX REPLACE "\\\\f[BIRP]" "" tag "${tag}")
    string(REGEX REPLACE "^\\.[A-Z]+ " "" tag "${tag}")
    string(REPLACE "\"" "" tag "${tag}")
    list(APPEND tags "${tag}")
  endif()
  if(line MATCHES "^\\.TP")
    set(after_tp ON)
  else()
    set(after_tp OFF)
  endif()
endforeach()
list(JOIN tags "\n" tag_text)
kvz_option_tokens("${tag_text}" page_options)

set(failures "")
foreach(option IN LISTS help_options)
  if(NOT option IN_LIST page_options)
    list(APPEND failures "kvzhost --help prints ${option}, the page has no entry for it")
  endif()
endforeach()
foreach(option IN LISTS page_options)
  if(NOT option IN_LIST help_options)
    list(APPEND failures "the page has an entry for ${option}, which no --help prints")
  endif()
endforeach()
foreach(command IN LISTS commands)
  if(NOT command IN_LIST tags)
    list(APPEND failures "the page has no entry for the command ${command}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${PAGE}:\n  ${text}")
endif()
message(STATUS "${PAGE}: entries for the commands ${commands} and the options ${help_options}")
