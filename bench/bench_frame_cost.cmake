kvt_add_bench(bench_frame_cost ${CMAKE_CURRENT_SOURCE_DIR}/bench_frame_cost.cpp)
target_link_libraries(bench_frame_cost PRIVATE kvt_game)
