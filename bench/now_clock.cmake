kvt_add_bench(bench-now_clock ${CMAKE_CURRENT_SOURCE_DIR}/now_clock.cpp)
target_link_libraries(bench-now_clock PRIVATE kvt_game)
