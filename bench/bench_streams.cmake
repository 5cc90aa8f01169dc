# File streams from a cached file through the request manager, voice stream and codec node into the
# mixer, against a plain pread loop and the same mixer on bounded buffers.
kvt_add_bench(bench_streams ${CMAKE_CURRENT_SOURCE_DIR}/bench_streams.cpp)
target_link_libraries(bench_streams PRIVATE kvt_sndsignals kvt_datawriters kvt_sound)
