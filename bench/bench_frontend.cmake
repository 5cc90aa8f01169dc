kvt_add_bench(bench_frontend ${CMAKE_CURRENT_SOURCE_DIR}/bench_frontend.cpp)
target_link_libraries(bench_frontend PRIVATE kvt_platform)
