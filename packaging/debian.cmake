# The Debian package (included by packaging/CMakeLists.txt on Linux).
#
# Every Linux install carries the two documents Debian asks of a package,
# under share/doc/kvzbase64plugin/: `copyright`, the licence in Debian's
# machine-readable format, made from LICENSE.txt, and `changelog.gz`, from
# packaging/debian/changelog, whose newest entry names the package, its
# version and its maintainer.
#
# A native build on a machine with Debian's dpkg-dev also makes, beside the
# tar.gz, a .deb of the same install() rules under /usr, its dependencies
# worked out from the binaries by dpkg-shlibdeps:
#   cpack --preset native
#   apt install ./build/native/kvzbase64plugin_1.0.0_amd64.deb
# There the plug-in is /usr/lib/<triplet>/kvzbase64plugin/KVZBase64Plugin.so.

# The changelog's newest entry: "<package> (<version>) <distribution>; ..."
# first, " -- <maintainer>  <date>" last.
set(kvz_changelog ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kvz_changelog})
file(READ ${kvz_changelog} kvz_changelog_text)
if(NOT kvz_changelog_text MATCHES "^([a-z0-9][a-z0-9.+-]+) \\(([^)]+)\\) ")
  message(FATAL_ERROR "${kvz_changelog}: the newest entry has no header line")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL KVZ_PACKAGE_NAME OR NOT CMAKE_MATCH_2 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${kvz_changelog}: the newest entry is for ${CMAKE_MATCH_1} ${CMAKE_MATCH_2}, "
    "the project is ${KVZ_PACKAGE_NAME} ${PROJECT_VERSION}: add an entry for this version on top")
endif()
# The first trailer is the newest entry's.
if(NOT kvz_changelog_text MATCHES "\n -- ([^\n]+>)  ")
  message(FATAL_ERROR "${kvz_changelog}: the newest entry has no trailer line")
endif()
set(KVZ_PACKAGE_MAINTAINER "${CMAKE_MATCH_1}")

# The copyright file: the licence's holder line and text under Debian's
# header. LICENSE.txt is the MIT licence, which Debian calls Expat.
file(READ ${KVZ_LICENCE} kvz_licence_text)
if(NOT kvz_licence_text MATCHES "^MIT License\n+Copyright \\(c\\) ([^\n]+)\n+(.+)$")
  message(FATAL_ERROR "${KVZ_LICENCE}: not the MIT licence with one copyright line; packaging/debian.cmake "
    "writes the Debian copyright file from it and must learn the new licence")
endif()
set(kvz_holders "${CMAKE_MATCH_1}")
string(STRIP "${CMAKE_MATCH_2}" kvz_licence_body)
# Continuation lines start with a blank; an empty line is written " .".
string(REGEX REPLACE "\n" "\n " kvz_licence_body " ${kvz_licence_body}")
string(REGEX REPLACE "\n \n" "\n .\n" kvz_licence_body "${kvz_licence_body}")
set(KVZ_DEBIAN_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/copyright CACHE INTERNAL "The licence in Debian's format")
file(WRITE ${KVZ_DEBIAN_COPYRIGHT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${kvz_holders}\n"
  "License: Expat\n"
  "${kvz_licence_body}\n")

set(KVZ_DEBIAN_CHANGELOG_GZ ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz CACHE INTERNAL "The changelog, as installed")
kvz_gzip(${kvz_changelog} ${KVZ_DEBIAN_CHANGELOG_GZ})
add_custom_target(kvz_debian_changelog ALL DEPENDS ${KVZ_DEBIAN_CHANGELOG_GZ})
install(FILES ${KVZ_DEBIAN_COPYRIGHT} ${KVZ_DEBIAN_CHANGELOG_GZ} DESTINATION ${KVZ_INSTALL_DOCDIR} COMPONENT plugin)

# The .deb itself: native builds only (dpkg-shlibdeps reads the build
# machine's own libraries), and only where Debian's tools are.
set(KVZ_DEBIAN_GENERATOR "")
set(KVZ_DEBIAN_PACKAGE_FILE_NAME "" CACHE INTERNAL "The Debian package's file name, empty when none is made")
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_program(KVZ_DPKG dpkg)
find_program(KVZ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT KVZ_DPKG OR NOT KVZ_DPKG_SHLIBDEPS)
  message(STATUS "No Debian package: dpkg and dpkg-shlibdeps (Debian's dpkg-dev) are needed for one")
  return()
endif()
execute_process(COMMAND ${KVZ_DPKG} --print-architecture
  OUTPUT_VARIABLE kvz_debian_architecture OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(KVZ_DEBIAN_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME ${KVZ_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${kvz_debian_architecture})
set(CPACK_DEBIAN_FILE_NAME ${KVZ_PACKAGE_NAME}_${PROJECT_VERSION}_${kvz_debian_architecture}.deb)
set(KVZ_DEBIAN_PACKAGE_FILE_NAME ${CPACK_DEBIAN_FILE_NAME} CACHE INTERNAL "The Debian package's file name, empty when none is made")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KVZ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/generator_options.cmake)
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "kvzhost encodes and decodes Base64 with the command lines and the output of\n"
  "coreutils' base64, in a few MiB of memory whatever the input's size. Every\n"
  "byte goes through the plug-in KVZBase64Plugin, which kvzhost loads into a\n"
  "stand-in host the way a host application loads its plug-ins. Decoding is\n"
  "lenient, with a warning, unless --strict is given; --mime and --break write\n"
  "the line breaks host programs ask for; 'kvzhost inspect' lists what the\n"
  "plug-in registers.\n"
  "\n"
  "The plug-in itself, for host programs on Linux, is installed as\n"
  "/usr/${KVZ_INSTALL_PLUGINDIR}/KVZBase64Plugin.so;\n"
  "its guide for host programmers is /usr/${KVZ_INSTALL_DOCDIR}/USER.md.")
