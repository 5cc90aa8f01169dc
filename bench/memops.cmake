# The low-level memory routines against the C library's memcpy, memset and memmove.
kvt_add_bench(bench-memops ${CMAKE_CURRENT_SOURCE_DIR}/memops.cpp)
target_link_libraries(bench-memops PRIVATE kvt_lowlevel)
