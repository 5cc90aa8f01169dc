# The low-level memory routines against the C library's memcpy, memset and memmove.
kvt_add_bench(bench_memops ${CMAKE_CURRENT_SOURCE_DIR}/bench_memops.cpp)
target_link_libraries(bench_memops PRIVATE kvt_lowlevel)
