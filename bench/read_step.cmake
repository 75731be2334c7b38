# The fixed cost of one step of the engine's read path (key step, lookup, record copy), in time
# and instructions per step.
tres_bench(read_step ${CMAKE_CURRENT_LIST_DIR}/read_step.cc tres_engine)
# A short run in the suite: 10^4 records, one round; every loop must print its line.
if(TRES_TESTS)
  add_test(NAME read_step_smoke COMMAND read_step)
  set_tests_properties(read_step_smoke PROPERTIES LABELS bench
    ENVIRONMENT "TRES_BENCH_SIZES=10000;TRES_BENCH_ROUNDS=1"
    PASS_REGULAR_EXPRESSION "step 10000 record ns = [0-9.]+"
    FAIL_REGULAR_EXPRESSION "failed")
endif()
