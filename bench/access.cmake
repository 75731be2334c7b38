# Pack and rebuild of 10^5 records against SQLite's VACUUM on the same data.
tres_bench(access_rebuild_bench ${CMAKE_CURRENT_LIST_DIR}/access_rebuild.cc tres_access)
