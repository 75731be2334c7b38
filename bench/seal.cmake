# The sealed vault against the scrambled one at 10^5 records: first page, finding a key, Pack.
tres_bench(seal_bench ${CMAKE_CURRENT_LIST_DIR}/seal_bench.cc tres_shell)
