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

# tres_test_directory(LIBS...) — every *_test.cc of the current directory becomes one
# GoogleTest executable of the same name, linked with the given libraries.
function(tres_test_directory)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    # Libraries listed again after the fixtures: fixtures may call into them.
    tres_unit_test(${stem} SOURCES ${t} LIBS ${ARGN} tres_testsupport ${ARGN})
  endforeach()
endfunction()
