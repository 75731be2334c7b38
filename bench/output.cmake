# Benchmarks of the Print command on the virtual console (10^5 records): writing the report
# and wiping it.
tres_bench(output_bench ${CMAKE_CURRENT_LIST_DIR}/output_bench.cc tres_output)
