# Pack and rebuild of 10^5 records against SQLite's VACUUM on the same data.
tres_bench(access_rebuild_bench ${CMAKE_CURRENT_LIST_DIR}/access_rebuild.cc tres_access)
# The cost of each user action in durable mode, with the record journal and without it.
tres_bench(action_cost ${CMAKE_CURRENT_LIST_DIR}/action_cost.cc tres_access)
