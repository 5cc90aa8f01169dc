kvt_add_bench(bench_gameaudio ${CMAKE_CURRENT_SOURCE_DIR}/bench_gameaudio.cpp)
target_include_directories(bench_gameaudio PRIVATE ${PROJECT_SOURCE_DIR}/bench ${PROJECT_SOURCE_DIR}/tools)
target_link_libraries(bench_gameaudio PRIVATE kvt_audio kvt_datawriters)
