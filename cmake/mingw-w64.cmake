# Cross-compiling for Windows with Debian's MinGW-w64, run under wine; read
# by the toolchain files of the two Windows targets, which set
# KVZ_MINGW_TRIPLET, KVZ_WINE_NAME (the wine loader for that width) and
# KVZ_WINEARCH first.
#
# The -posix compilers are used because their C++ library has std::mutex and
# std::thread (GoogleTest needs them); winpthread, libgcc and libstdc++ are
# linked in statically so that every program and library depends on
# KERNEL32.dll and msvcrt.dll alone. ASLR (a relocatable image, high-entropy
# addresses on 64 bits) and DEP are asked for explicitly, not left to the
# linker's defaults.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KVZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KVZ_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KVZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(kvz_pe_hardening "-Wl,--dynamicbase -Wl,--nxcompat")
if(KVZ_WINEARCH STREQUAL "win64")
  string(APPEND kvz_pe_hardening " -Wl,--high-entropy-va")
  # GCC for x64 Windows cannot align the stack beyond 16 bytes, yet may spill
  # 32- and 64-byte vectors there with aligned moves: the assembler turns
  # every aligned vector move into an unaligned one, which costs nothing on
  # aligned data.
  set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
  set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static ${kvz_pe_hardening}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static ${kvz_pe_hardening}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static ${kvz_pe_hardening}")

# CTest and GoogleTest's test discovery run the Windows programs through
# wine, in a wine prefix of the build directory's own (scripts/steps/
# the CTest fixture wine_prefix of tests/CMakeLists.txt boots it), with wine's messages, its
# Mono and Gecko installers and its crash debugger off: a crashing
# death-test child then ends at once.
find_program(KVZ_WINE NAMES ${KVZ_WINE_NAME} PATHS /usr/lib/wine /usr/lib64/wine)
find_program(KVZ_ENV NAMES env)
if(KVZ_WINE AND KVZ_ENV)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVZ_ENV}
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=${KVZ_WINEARCH} WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=d
    ${KVZ_WINE})
endif()
