// The portable kernel set: the drivers over the scalar primitives. It needs
// nothing of the processor, and is the one every other set falls back on.
#define KVZ_SET portable
#define KVZ_TARGET_ISA ""
#define KVZ_SET_PRIMITIVES PortablePrimitives
#define KVZ_SET_IN_BASELINE 1
#include "codec/set_entry.h"
