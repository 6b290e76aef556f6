# Every fuzzer, with the libraries it needs beyond the codec and the test
# support, and the one function that wires a program built from a fuzzer's
# source: read by the fuzzing build (fuzz/CMakeLists.txt) and by the corpus
# suite (tests/corpora), which runs each fuzzer's seeds on every target.
include_guard(GLOBAL)

set(KVZ_FUZZERS decode_fuzzer decode_observed_fuzzer encode_fuzzer pieces_fuzzer plugin_fuzzer)
set(KVZ_FUZZER_LIBRARIES_pieces_fuzzer kvzhost_pieces)
set(KVZ_FUZZER_LIBRARIES_plugin_fuzzer standin)
# The fuzzers that load a plug-in, from the path they are compiled with.
set(KVZ_FUZZERS_LOADING_A_PLUGIN plugin_fuzzer)

# The fuzzers read their inputs through LLVM's FuzzedDataProvider.h, which
# comes with clang's own headers (Debian: libclang-rt-14-dev) in the folder
# that clang names; the build machine's, in cross builds too.
find_program(KVZ_CLANG NAMES clang clang-14 NO_CMAKE_FIND_ROOT_PATH)
set(kvz_clang_resources)
if(KVZ_CLANG)
  execute_process(COMMAND ${KVZ_CLANG} -print-resource-dir
    OUTPUT_VARIABLE kvz_clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
find_path(KVZ_FUZZED_DATA_PROVIDER_DIR fuzzer/FuzzedDataProvider.h
  HINTS ${kvz_clang_resources}/include NO_CMAKE_FIND_ROOT_PATH
  DOC "The folder that holds fuzzer/FuzzedDataProvider.h")

# kvz_wire_fuzzer(<target> <fuzzer> <plug-in target>): a program built from
# fuzz/<fuzzer>.cpp gets the codec, the test support (the harness, the
# reference codec, the emulated sets) and the fuzzer's own libraries; a
# fuzzer that loads a plug-in is given the path of <plug-in target>, built
# before it.
function(kvz_wire_fuzzer target fuzzer plugin)
  target_link_libraries(${target} PRIVATE kvz_codec kvz_test_support ${KVZ_FUZZER_LIBRARIES_${fuzzer}})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(fuzzer IN_LIST KVZ_FUZZERS_LOADING_A_PLUGIN)
    target_compile_definitions(${target} PRIVATE KVZ_FUZZ_PLUGIN_PATH="$<TARGET_FILE:${plugin}>")
    add_dependencies(${target} ${plugin})
  endif()
endfunction()
