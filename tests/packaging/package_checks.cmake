# What the package checks share: the inputs each must be given, a packed
# file against its source, and the one report of everything found wrong.

# Stops the script named `script` unless every variable named after it is
# defined (given with -D on its command line).
function(kvz_require_inputs script)
  foreach(input IN LISTS ARGN)
    if(NOT DEFINED ${input})
      message(FATAL_ERROR "${script}: ${input} is not given")
    endif()
  endforeach()
endfunction()

# Splits an EXPECTED item "path in package=source" into its two sides.
function(kvz_split_expected pair entry_var source_var)
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} entry)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${pair}" ${from} -1 source)
  set(${entry_var} ${entry} PARENT_SCOPE)
  set(${source_var} ${source} PARENT_SCOPE)
endfunction()

# Appends to `failures` in the caller when `unpacked` is not byte for byte
# `source`.
function(kvz_expect_same_file entry unpacked source)
  file(SHA256 ${unpacked} got)
  file(SHA256 ${source} want)
  if(NOT got STREQUAL want)
    list(APPEND failures "${entry} differs from ${source}")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# Appends to `failures` when the lists named by `found_list` and
# `wanted_list` differ once sorted.
function(kvz_expect_same_entries what found_list wanted_list)
  set(found ${${found_list}})
  set(wanted ${${wanted_list}})
  list(SORT found)
  list(SORT wanted)
  if(NOT found STREQUAL wanted)
    list(APPEND failures "${what}: [${found}], expected [${wanted}]")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

# Stops the check with every failure, under the name of what was checked.
function(kvz_report_failures name)
  if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "${name}:\n  ${text}")
  endif()
endfunction()
