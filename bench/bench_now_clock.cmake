kvt_add_bench(bench_now_clock ${CMAKE_CURRENT_SOURCE_DIR}/bench_now_clock.cpp)
target_link_libraries(bench_now_clock PRIVATE kvt_game)
