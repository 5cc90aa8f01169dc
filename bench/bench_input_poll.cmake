# One game input poll on the null input back end, against the same poll over empty map tables.
kvt_add_bench(bench_input_poll ${CMAKE_CURRENT_SOURCE_DIR}/bench_input_poll.cpp)
target_link_libraries(bench_input_poll PRIVATE kvt_platform)
