kvt_add_bench(bench_resample ${CMAKE_CURRENT_SOURCE_DIR}/bench_resample.cpp)
target_link_libraries(bench_resample PRIVATE kvt_sound samplerate)
