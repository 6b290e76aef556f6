# What every Linux cross build with Debian's cross compilers shares, read by
# its toolchain file once that has set CMAKE_SYSTEM_PROCESSOR,
# KVZ_CROSS_TRIPLET (the compilers' prefix and the folder of the target's
# libraries under /usr) and KVZ_QEMU_NAME, the user-mode emulator that runs
# the test programs with those libraries as the root for the dynamic loader
# (empty where this machine runs them itself, as it does i386 programs
# through multiarch).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${KVZ_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KVZ_CROSS_TRIPLET}-g++)

set(KVZ_CROSS_SYSROOT /usr/${KVZ_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${KVZ_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(KVZ_QEMU_NAME)
  find_program(KVZ_QEMU NAMES ${KVZ_QEMU_NAME} ${KVZ_QEMU_NAME}-static)
  if(KVZ_QEMU)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KVZ_QEMU} -L ${KVZ_CROSS_SYSROOT})
  endif()
endif()
