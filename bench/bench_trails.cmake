# 64 full trail ribbons recorded and walked into quads each frame, with the frame's share of 60 Hz,
# its cost per quad and its heap bytes.
kvt_add_bench(bench_trails ${CMAKE_CURRENT_SOURCE_DIR}/bench_trails.cpp)
target_link_libraries(bench_trails PRIVATE kvt_render kvt_datawriters)
target_include_directories(bench_trails PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
