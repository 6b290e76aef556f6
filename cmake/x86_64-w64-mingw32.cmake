# 64-bit Windows (x64), MinGW-w64 for x86-64, tests under wine64 in a win64
# prefix.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KVZ_MINGW_TRIPLET x86_64-w64-mingw32)
set(KVZ_WINE_NAME wine64)
set(KVZ_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
