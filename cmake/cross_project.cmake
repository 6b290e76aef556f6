# What a cross build (Windows, Linux on ARM64) adds to the project, read
# right after project() (CMAKE_PROJECT_KVZBase64Plugin_INCLUDE in the cross
# presets):
#
#  - GoogleTest, built from Debian's sources for the target and linked
#    statically, standing in for the native package that find_package(GTest)
#    finds elsewhere.

if(KVZ_BUILD_TESTS OR NOT DEFINED KVZ_BUILD_TESTS)
  set(KVZ_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KVZ_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

  # find_package(GTest) looks for a config package first; this one only
  # confirms the targets GoogleTest's own build defined (GTest::gtest,
  # GTest::gtest_main).
  set(kvz_gtest_config_dir ${CMAKE_BINARY_DIR}/gtest-config)
  file(WRITE ${kvz_gtest_config_dir}/GTestConfig.cmake
    "# GoogleTest, built in this tree from ${KVZ_GOOGLETEST_SOURCE}.\n"
    "if(NOT TARGET GTest::gtest_main)\n"
    "  set(GTest_FOUND FALSE)\n"
    "endif()\n")
  set(GTest_DIR ${kvz_gtest_config_dir} CACHE PATH "GoogleTest built in this tree" FORCE)
endif()

