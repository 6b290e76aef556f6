// What the AArch64 kernel sets include before their entry
// (codec/set_entry.h): the NEON intrinsics, part of every AArch64
// processor and of the baseline the whole binary is compiled for. A set
// beyond NEON (SVE) opens a target region and is chosen at run time from
// the kernel's hwcaps (arm64/features.cpp).
#pragma once

#include <arm_neon.h>
