# One pad manager update on the SDL back end with a virtual pad, against bare SDL reads of it.
kvt_add_bench(bench_input_sdl ${CMAKE_CURRENT_SOURCE_DIR}/bench_input_sdl.cpp)
target_link_libraries(bench_input_sdl PRIVATE kvt_platform)
