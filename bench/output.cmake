# Benchmarks of the Print command on the virtual console (10^5 records): writing the report
# and wiping it.
if(TARGET tres_output)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark QUIET)
  endif()
  if(TARGET benchmark::benchmark)
    add_executable(output_bench ${CMAKE_CURRENT_LIST_DIR}/output_bench.cc)
    target_link_libraries(output_bench PRIVATE tres_output benchmark::benchmark)
    target_include_directories(output_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  endif()
endif()
