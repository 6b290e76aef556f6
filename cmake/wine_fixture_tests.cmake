# Read by CTest (script mode) before the suites' tests are defined, in a
# Windows build whose test programs run under wine: add_test is wrapped so
# that every test defined after this requires the fixture `wine_prefix` (the
# prefix booted, one wine server kept alive; tests/CMakeLists.txt), the tests
# GoogleTest's discovery adds included. In CTest, FIXTURES_REQUIRED given
# again adds to the list, so a suite's own fixtures stay as they are.
# Defined once: CTest reads every directory's test file with the same
# commands.
if(COMMAND kvz_add_test_requiring_wine_prefix)
  return()
endif()
function(kvz_add_test_requiring_wine_prefix)
endfunction()

function(add_test name)
  # Each argument passed on as it came, semicolons and empty ones included.
  set(call "_add_test(")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND call " [==[${ARGV${i}}]==]")
  endforeach()
  cmake_language(EVAL CODE "${call})")
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix)
endfunction()
