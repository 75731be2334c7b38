# tres_subsystem_library(NAME DEPS...) — a static library from every *.cc of the current
# directory (none yet: nothing is defined).
function(tres_subsystem_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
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
