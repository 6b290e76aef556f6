# Every fuzzer, with the libraries it needs beyond the codec and the test
# support: read by the fuzzing build (fuzz/CMakeLists.txt) and by the corpus
# suite (tests/corpora), which runs each fuzzer's seeds on every target.
# The plug-in's fuzzer also needs the path of a plug-in to load, which each
# of the two gives it.
set(KVZ_FUZZERS decode_fuzzer decode_observed_fuzzer encode_fuzzer chunking_fuzzer plugin_fuzzer)
set(KVZ_FUZZER_LIBRARIES_chunking_fuzzer kvzhost_chunking)
set(KVZ_FUZZER_LIBRARIES_plugin_fuzzer standin)
