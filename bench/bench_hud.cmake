kvt_add_bench(bench_hud ${CMAKE_CURRENT_SOURCE_DIR}/bench_hud.cpp)
target_link_libraries(bench_hud PRIVATE kvt_frontend)
