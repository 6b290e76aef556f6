# Linux on 32-bit x86 (i386), Debian's i686-linux-gnu cross compilers, with
# the SSE2 baseline of the 32-bit Windows DLL. The test programs run on
# this machine itself, through multiarch (the i386 architecture and its C
# and C++ libraries: scripts/deps/i386.txt).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KVZ_CROSS_TRIPLET i686-linux-gnu)
set(KVZ_QEMU_NAME "")
include(${CMAKE_CURRENT_LIST_DIR}/debian_cross.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/x86_32_baseline.cmake)
