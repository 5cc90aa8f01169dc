kvt_add_bench(bench_tracks ${CMAKE_CURRENT_SOURCE_DIR}/bench_tracks.cpp)
target_link_libraries(bench_tracks PRIVATE kvt_frontend kvt_datawriters)
