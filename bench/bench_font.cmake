kvt_add_bench(bench_font ${CMAKE_CURRENT_SOURCE_DIR}/bench_font.cpp)
target_link_libraries(bench_font PRIVATE kvt_platform SDL2_ttf)
target_include_directories(bench_font PRIVATE /usr/include/stb)
