kvt_add_bench(bench_loadimg ${CMAKE_CURRENT_SOURCE_DIR}/bench_loadimg.cpp)
target_link_libraries(bench_loadimg PRIVATE kvt_platform kvt_datawriters mpeg2 mpeg2convert)
