# CHeap under a loader-like pattern, against glibc malloc/free and the block heap.
kvt_add_bench(bench-heap_bench ${CMAKE_CURRENT_SOURCE_DIR}/heap_bench.cpp)
target_link_libraries(bench-heap_bench PRIVATE kvt_core)
