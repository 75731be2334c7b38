# The vault's habits at 10^5 records: a find through the whole file (Alt-F, a text no record
# holds), and an export of every record as CSV.
tres_bench(habits_bench ${CMAKE_CURRENT_LIST_DIR}/habits_bench.cc tres_shell)
