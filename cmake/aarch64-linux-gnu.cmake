# Linux on 64-bit ARM, Debian's aarch64-linux-gnu cross compilers; the test
# programs run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KVZ_CROSS_TRIPLET aarch64-linux-gnu)
set(KVZ_QEMU_NAME qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
