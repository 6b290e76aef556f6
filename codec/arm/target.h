// What the 32-bit ARM kernel sets include before their entry
// (codec/set_entry.h): the NEON intrinsics, whose header compiles its own
// functions for NEON, so that it may be included in the ARMv7 baseline,
// which does not promise NEON. A set that uses them opens a target region
// ("fpu=neon") and is chosen at run time from the kernel's hwcaps
// (arm/features.cpp).
#pragma once

#include <arm_neon.h>
