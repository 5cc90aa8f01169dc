kvt_add_bench(bench_splines ${CMAKE_CURRENT_SOURCE_DIR}/bench_splines.cpp)
target_link_libraries(bench_splines PRIVATE kvt_camera kvt_datagen)
