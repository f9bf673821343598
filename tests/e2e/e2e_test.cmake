# One end-to-end test: a Python unittest case run from the calling folder
# (the helpers here on its path) against the real program, screenshots in
# <build>/test-artifacts. With STANDIN it signs in to the stand-in that
# signin.cmake starts for these tests.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(E2E_STANDIN ${CMAKE_BINARY_DIR}/tests/e2e/standin-signin)

# add_e2e_test(<ctest name> <module.Class[.test]> TIMEOUT <seconds> [STANDIN])
function(add_e2e_test name case)
  cmake_parse_arguments(PARSE_ARGV 2 arg "STANDIN" "TIMEOUT" "")
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -B -m unittest -v ${case}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(env "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/e2e"
          "SHELF_MATES_PROGRAM=$<TARGET_FILE:shelf-mates>"
          "SHELF_MATES_ARTIFACTS=${CMAKE_BINARY_DIR}/test-artifacts")
  if(arg_STANDIN)
    list(APPEND env "SHELF_MATES_STANDIN_ENV=${E2E_STANDIN}.env")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED e2e_signin_standin)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${arg_TIMEOUT} LABELS e2e ENVIRONMENT "${env}")
endfunction()

# One test a case, each named by a regular expression's replacement in it:
# add_e2e_tests(NAME_FROM <regex> NAME_TO <replacement> TIMEOUT <seconds> [STANDIN]
#               CASES <module.Class.test>...)
function(add_e2e_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "STANDIN" "NAME_FROM;NAME_TO;TIMEOUT" "CASES")
  set(standin)
  if(arg_STANDIN)
    set(standin STANDIN)
  endif()
  foreach(case IN LISTS arg_CASES)
    string(REGEX REPLACE "${arg_NAME_FROM}" "${arg_NAME_TO}" name "${case}")
    add_e2e_test(${name} ${case} TIMEOUT ${arg_TIMEOUT} ${standin})
  endforeach()
endfunction()
