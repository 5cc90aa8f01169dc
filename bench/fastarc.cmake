# Math_ATan and Math_ACos against the C library's float functions.
kvt_add_bench(bench-fastarc ${CMAKE_CURRENT_SOURCE_DIR}/fastarc.cpp)
target_link_libraries(bench-fastarc PRIVATE kvt_core)
