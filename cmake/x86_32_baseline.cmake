# The baseline of every 32-bit x86 build (32-bit Windows, Linux i386):
# SSE2, as on every processor a supported 32-bit Windows runs on, and as
# MSVC's default for x86. Without it GCC inlines none of the baseline
# helpers (std::array's accessors, the checkpoint cursor) into the AVX2 and
# AVX-512 target regions: each stays a call, with a vzeroupper, in the hot
# loops (bench/README.md). The kernel sets above it are chosen at run time.
# (A toolchain file is read again for every try-compile: added once.)
if(NOT CMAKE_CXX_FLAGS_INIT MATCHES "-msse2")
  string(APPEND CMAKE_C_FLAGS_INIT " -msse2")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -msse2")
endif()
