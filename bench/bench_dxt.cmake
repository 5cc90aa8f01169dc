kvt_add_bench(bench_dxt ${CMAKE_CURRENT_SOURCE_DIR}/bench_dxt.cpp)
target_link_libraries(bench_dxt PRIVATE kvt_platform squish)
