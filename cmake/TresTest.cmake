# tres_unit_test(NAME SOURCES... LIBS libs...)
# One GoogleTest executable; every case becomes a CTest test labelled "unit",
# which the sanitizer pass of scripts/test runs again.
function(tres_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
endfunction()

# tres_e2e_test(NAME COMMAND...) — a test that runs the real binaries (tmux, cupsd).
function(tres_e2e_test name)
  add_test(NAME ${name} COMMAND ${ARGN})
  set_tests_properties(${name} PROPERTIES LABELS e2e)
endfunction()
