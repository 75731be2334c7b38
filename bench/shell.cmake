# Benchmarks of the main list on the virtual console (10^5 records): start to first page,
# one keystroke of typing-to-find, paging down through the whole file; F8 at 10^5 and 10^6
# records (to the prompt, the viewer's memory and keys).
tres_bench(shell_bench ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cc tres_shell)
