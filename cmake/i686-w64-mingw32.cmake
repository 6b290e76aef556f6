# 32-bit Windows (x86), MinGW-w64 for i686, tests under wine in a win32 prefix.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KVZ_MINGW_TRIPLET i686-w64-mingw32)
set(KVZ_WINE_NAME wine)
set(KVZ_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/x86_32_baseline.cmake)
