// Everything the drivers (codec/encode_driver.h, codec/decode_driver.h)
// use besides a set's primitives. A set's source file includes this before
// its target region, so that none of it is compiled with the set's wider
// instructions: inline functions here are shared with the rest of the
// program.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/driver_support.h is baseline code: include it before the target region"
#endif

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/checkpoint_meter.h"
#include "codec/group_rules.h"
#include "codec/kernel_set.h"
#include "codec/observed_run.h"
#include "codec/primitives.h"
#include "codec/sizes.h"
