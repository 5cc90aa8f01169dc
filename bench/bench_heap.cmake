# CHeap under a loader-like pattern, against glibc malloc/free and the block heap.
kvt_add_bench(bench_heap ${CMAKE_CURRENT_SOURCE_DIR}/bench_heap.cpp)
target_link_libraries(bench_heap PRIVATE kvt_core)
