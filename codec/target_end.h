// Closes the target region that codec/target_begin.h opened.
#ifndef KVZ_IN_TARGET_REGION
#error "codec/target_end.h without codec/target_begin.h"
#endif
#if defined(__clang__)
KVZ_PRAGMA(clang attribute pop)
#else
KVZ_PRAGMA(GCC pop_options)
#endif
#undef KVZ_TARGET_PUSH
#undef KVZ_PRAGMA
#undef KVZ_IN_TARGET_REGION
#undef KVZ_TARGET_ISA
