kvt_add_bench(bench_codecs ${CMAKE_CURRENT_SOURCE_DIR}/bench_codecs.cpp)
target_link_libraries(bench_codecs PRIVATE kvt_datawriters kvt_sound sndfile gsm)
