# Printing through a private cupsd (started and stopped by the test itself).
if(TARGET tres_output AND TARGET tres_platform_cups)
  tres_e2e_gtest(output_cups_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_cups_e2e_test.cc
    LIBS tres_testsupport_output tres_output tres_access tres_security tres_ui tres_platform_cups
         tres_platform)
endif()

# F8 in the real program in tmux, printing through the same kind of private cupsd.
if(TRES_TMUX AND TARGET tresorium)
  tres_e2e_gtest(output_print_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/output_print_e2e_test.cc)
  add_dependencies(output_print_e2e_test tresorium)
endif()
