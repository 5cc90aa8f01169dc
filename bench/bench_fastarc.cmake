# Math_ATan and Math_ACos against the C library's float functions.
kvt_add_bench(bench_fastarc ${CMAKE_CURRENT_SOURCE_DIR}/bench_fastarc.cpp)
target_link_libraries(bench_fastarc PRIVATE kvt_core)
