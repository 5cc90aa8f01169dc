kvt_add_bench(bench_layers ${CMAKE_CURRENT_SOURCE_DIR}/bench_layers.cpp)
target_link_libraries(bench_layers PRIVATE kvt_frontend kvt_datawriters)
