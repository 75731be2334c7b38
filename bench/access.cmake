# Pack and rebuild of 10^5 records against SQLite's VACUUM on the same data.
if(TARGET tres_access)
  if(NOT TARGET benchmark::benchmark)
    find_package(benchmark QUIET)
  endif()
  find_package(SQLite3 QUIET)
  if(TARGET benchmark::benchmark AND TARGET SQLite::SQLite3)
    add_executable(access_rebuild_bench ${CMAKE_CURRENT_LIST_DIR}/access_rebuild.cc)
    target_link_libraries(access_rebuild_bench PRIVATE tres_access tres_engine tres_message_line
                          tres_ui tres_platform SQLite::SQLite3 benchmark::benchmark)
  endif()
endif()
