kvt_add_bench(bench_particles ${CMAKE_CURRENT_SOURCE_DIR}/bench_particles.cpp)
target_link_libraries(bench_particles PRIVATE kvt_render)
