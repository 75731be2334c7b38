# The terminal side of the program in tmux: too-small windows, the line-mode fall-back and the
# terminal given back on every way out.
if(TRES_TMUX AND TARGET tresorium)
  tres_e2e_gtest(terminal_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_e2e_test.cc)
  add_dependencies(terminal_e2e_test tresorium)
endif()

# cmake --install into a fresh prefix, and the installed program's --help, --version and F1;
# scripts/run's data directory.
if(TRES_TMUX AND TARGET tresorium)
  tres_e2e_gtest(install_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_e2e_test.cc
    ENV "TRES_CMAKE=${CMAKE_COMMAND}" "TRES_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  add_dependencies(install_e2e_test tresorium)
endif()
