# FILE_read through the device worker against a plain pread loop; queue-to-callback latency.
kvt_add_bench(bench_filequeue ${CMAKE_CURRENT_SOURCE_DIR}/bench_filequeue.cpp)
target_link_libraries(bench_filequeue PRIVATE kvt_core)
