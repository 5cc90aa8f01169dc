kvt_add_bench(bench_actions ${CMAKE_CURRENT_SOURCE_DIR}/bench_actions.cpp)
target_link_libraries(bench_actions PRIVATE kvt_matchtool kvt_datagen)
