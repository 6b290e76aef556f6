# Cross-compiling for 32-bit Windows with Debian's MinGW-w64 (i686), run
# under wine. The -posix compilers are used because their C++ library has
# std::mutex and std::thread (GoogleTest needs them); winpthread, libgcc and
# libstdc++ are linked in statically so that every program and library
# depends on KERNEL32.dll and msvcrt.dll alone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KVZ_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KVZ_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVZ_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KVZ_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KVZ_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# CTest and GoogleTest's test discovery run the Win32 programs through wine,
# in a 32-bit wine prefix of the build directory's own (scripts/steps/
# 30-win32.sh boots it up front), with wine's messages, its Mono and Gecko
# installers and its crash debugger off: a crashing death-test child then
# ends at once.
find_program(KVZ_WINE NAMES wine)
find_program(KVZ_ENV NAMES env)
if(KVZ_WINE AND KVZ_ENV)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVZ_ENV}
    WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEARCH=win32 WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winedbg.exe=d
    ${KVZ_WINE})
endif()
