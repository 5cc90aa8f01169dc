# A cut-scene stream read each game tick through AnimationStream, against the keys in memory and
# one pread per step.
kvt_add_bench(bench_anim_stream ${CMAKE_CURRENT_SOURCE_DIR}/bench_anim_stream.cpp)
target_link_libraries(bench_anim_stream PRIVATE kvt_anim kvt_datawriters)
