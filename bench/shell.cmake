# Benchmarks of the main list on the virtual console (10^5 records): start to first page,
# one keystroke of typing-to-find, paging down through the whole file.
if(TARGET tres_shell)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark QUIET)
  endif()
  if(TARGET benchmark::benchmark)
    add_executable(shell_bench ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cc)
    target_link_libraries(shell_bench PRIVATE tres_shell benchmark::benchmark)
  endif()
endif()
