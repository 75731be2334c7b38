# The real program in tmux: first start, questions written, later starts passing and failing
# the sign-on.
if(TRES_TMUX AND TARGET tresorium)
  tres_e2e_gtest(security_e2e_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/security_e2e_test.cc
    ENV "TRES_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  add_dependencies(security_e2e_test tresorium)
endif()

# The report, core files, the data directory and a second copy against someone on the same
# machine.
if(TRES_TMUX AND TARGET tresorium)
  tres_e2e_gtest(secrets_e2e_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/secrets_e2e_test.cc)
  add_dependencies(secrets_e2e_test tresorium)
endif()
