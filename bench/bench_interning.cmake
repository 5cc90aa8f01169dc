# The resource manager's name list and source search against an unordered_map.
kvt_add_bench(bench_interning ${CMAKE_CURRENT_SOURCE_DIR}/bench_interning.cpp)
target_link_libraries(bench_interning PRIVATE kvt_datawriters kvt_core)
