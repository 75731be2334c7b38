# The command line of the real program in tmux: a data directory given as DIR, --import,
# --export and --backup after the sign-on.
if(TRES_TMUX AND TARGET tresorium AND TARGET isamtool)
  tres_e2e_gtest(habits_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/habits_e2e_test.cc)
  add_dependencies(habits_e2e_test tresorium isamtool)
endif()
