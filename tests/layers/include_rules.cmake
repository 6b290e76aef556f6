# Checks every #include "..." of the project's layers against what the layer
# may use: a folder (everything in it) or one header. A layer always may
# include its own files and the standard library; tests, benchmarks and
# fuzzers may include anything. Run by CTest: cmake -DKVZ_SOURCE_DIR=<root> -P.
#
# The rules are checked here, not by giving each layer an include directory:
# every folder sits at the project root and is included as "codec/...", so
# an include directory per layer would mean moving each layer's headers into
# a folder of their own (codec/include/codec/...), and it still could not
# tell codec's public headers from the drivers and kernel sets beside them.
#
# codec exports base64.h (the codec's calls and the alphabet), progress.h
# (the sink), sizes.h (every size formula), tables.h (the alphabet's
# tables), group_rules.h and group_count.h (the decoder's group rules and a
# block's count by them: kvzhost's cutting) and kernel_choice.h; the rest is
# its own.
cmake_minimum_required(VERSION 3.25)

set(kvz_layers abi codec host standin tools)
set(kvz_may_include_abi)
set(kvz_may_include_codec)
set(kvz_codec_public codec/base64.h codec/progress.h codec/sizes.h codec/tables.h codec/group_rules.h codec/group_count.h
  codec/kernel_choice.h)
set(kvz_may_include_host abi ${kvz_codec_public})
set(kvz_may_include_standin abi)
set(kvz_may_include_tools abi standin ${kvz_codec_public})
# Top folders an include may name; one that is not a layer (tests, bench,
# fuzz) is never for a layer to include.
set(kvz_top_folders ${kvz_layers} tests bench fuzz)

if(NOT KVZ_SOURCE_DIR)
  message(FATAL_ERROR "set KVZ_SOURCE_DIR to the project root")
endif()

set(kvz_violations)
foreach(layer IN LISTS kvz_layers)
  file(GLOB_RECURSE kvz_files RELATIVE ${KVZ_SOURCE_DIR}
    ${KVZ_SOURCE_DIR}/${layer}/*.h ${KVZ_SOURCE_DIR}/${layer}/*.c ${KVZ_SOURCE_DIR}/${layer}/*.cpp
    ${KVZ_SOURCE_DIR}/${layer}/*.def)
  foreach(file IN LISTS kvz_files)
    file(STRINGS ${KVZ_SOURCE_DIR}/${file} kvz_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS kvz_includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      # A name without a folder is the including file's neighbour.
      if(NOT included MATCHES "^([^/]+)/")
        continue()
      endif()
      set(top ${CMAKE_MATCH_1})
      if(NOT top IN_LIST kvz_top_folders OR top STREQUAL layer)
        continue()
      endif()
      set(allowed FALSE)
      foreach(rule IN LISTS kvz_may_include_${layer})
        if(included STREQUAL rule OR included MATCHES "^${rule}/")
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        list(APPEND kvz_violations "${file}: ${layer} may not include \"${included}\"")
      endif()
    endforeach()
  endforeach()
endforeach()

if(kvz_violations)
  list(JOIN kvz_violations "\n" kvz_report)
  message(FATAL_ERROR "includes across layers:\n${kvz_report}")
endif()
message(STATUS "every include stays within what its layer may use")
