# DrawMesh of a three-stage groper material on 1,000 primitives a frame, against the same records
# from stage states evaluated once a frame, with the frame's share of 60 Hz and its heap bytes.
kvt_add_bench(bench_gropers ${CMAKE_CURRENT_SOURCE_DIR}/bench_gropers.cpp)
target_link_libraries(bench_gropers PRIVATE kvt_render kvt_datawriters)
target_include_directories(bench_gropers PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
