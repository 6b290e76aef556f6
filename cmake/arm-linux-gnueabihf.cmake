# Linux on 32-bit ARM (armhf: ARMv7 with VFPv3, hard float, NEON not
# promised), Debian's arm-linux-gnueabihf cross compilers; the test
# programs run under qemu-arm, whose processor has NEON.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(KVZ_CROSS_TRIPLET arm-linux-gnueabihf)
set(KVZ_QEMU_NAME qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
