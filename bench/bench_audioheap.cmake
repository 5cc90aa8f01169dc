kvt_add_bench(bench_audioheap ${CMAKE_CURRENT_SOURCE_DIR}/bench_audioheap.cpp)
target_link_libraries(bench_audioheap PRIVATE kvt_audio)
