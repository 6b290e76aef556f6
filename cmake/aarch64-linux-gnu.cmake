# Linux on 64-bit ARM, Debian's aarch64-linux-gnu cross compilers; the test
# programs run under qemu's user-mode emulator with the cross libraries as
# its root for the dynamic loader and the C and C++ libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(KVZ_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${KVZ_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KVZ_CROSS_TRIPLET}-g++)

set(KVZ_CROSS_SYSROOT /usr/${KVZ_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${KVZ_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(KVZ_QEMU NAMES qemu-aarch64 qemu-aarch64-static)
if(KVZ_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVZ_QEMU} -L ${KVZ_CROSS_SYSROOT})
endif()
