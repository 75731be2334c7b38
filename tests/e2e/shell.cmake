# A whole session of the program in tmux (80x25 and 80x50), checked with isamtool afterwards.
if(TRES_TMUX AND TARGET tresorium AND TARGET isamtool)
  tres_e2e_gtest(shell_session_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_session_e2e_test.cc)
  add_dependencies(shell_session_e2e_test tresorium isamtool)
endif()

# --seal and --unseal of the real program in tmux.
if(TRES_TMUX AND TARGET tresorium)
  tres_e2e_gtest(seal_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/seal_e2e_test.cc)
  add_dependencies(seal_e2e_test tresorium)
endif()
