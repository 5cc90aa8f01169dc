kvt_add_bench(bench_mixer ${CMAKE_CURRENT_SOURCE_DIR}/bench_mixer.cpp)
target_link_libraries(bench_mixer PRIVATE kvt_sndsignals kvt_sound)
