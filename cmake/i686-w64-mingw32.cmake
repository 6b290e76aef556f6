# 32-bit Windows (x86), MinGW-w64 for i686, tests under wine in a win32 prefix.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KVZ_MINGW_TRIPLET i686-w64-mingw32)
set(KVZ_WINE_NAME wine)
set(KVZ_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# SSE2 is the baseline, as on every processor a supported 32-bit Windows runs
# on, and as MSVC's default for x86. Without it GCC inlines none of the
# baseline helpers (std::array's accessors, the checkpoint cursor) into the
# AVX2 and AVX-512 target regions: each stays a call, with a vzeroupper, in
# the hot loops, and text with garbage decodes at a third of native speed.
# (The toolchain file is read again for every try-compile: added once.)
if(NOT CMAKE_CXX_FLAGS_INIT MATCHES "-msse2")
  string(APPEND CMAKE_C_FLAGS_INIT " -msse2")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -msse2")
endif()
