# The instruction-set families the codec's kernel sets are written for, one
# row each: the family, the CMAKE_SYSTEM_PROCESSOR names it covers, and the
# source (under codec/) that reads its processor's features. The first row
# that covers the target processor is the build's family, KVZ_FAMILY;
# portable, which covers any processor and whose sets need nothing of it,
# comes last, and its sets are in every build. The code learns the family
# from one definition, KVZ_FAMILY_<family>=1 (codec/CMakeLists.txt); a set
# says which family it belongs to in codec/sets.def.
#
# What a new family takes besides its row: codec/README.md, "Adding a set
# or a family".
set(KVZ_FAMILIES)
unset(KVZ_FAMILY)
macro(kvz_family family processors reader)
  list(APPEND KVZ_FAMILIES ${family})
  set(KVZ_FAMILY_READER_${family} ${reader})
  if(NOT DEFINED KVZ_FAMILY AND CMAKE_SYSTEM_PROCESSOR MATCHES "${processors}")
    set(KVZ_FAMILY ${family})
  endif()
endmacro()

#          family    processors                                     feature reader
kvz_family(x86       "^(x86|X86|i.86|x86_64|AMD64|amd64)$"          x86/features.cpp)
kvz_family(arm64     "^(aarch64|arm64|ARM64)$"                      arm64/features.cpp)
kvz_family(arm       "^(arm|armv7.*|armhf)$"                        arm/features.cpp)
kvz_family(portable  ""                                             no_features.cpp)
