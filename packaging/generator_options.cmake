# Read by cpack once for each generator (CPACK_PROJECT_CONFIG_FILE). The
# Debian package ships its binaries stripped, as Debian wants them; the
# archives keep them as built, byte for byte.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_STRIP_FILES ON)
endif()
