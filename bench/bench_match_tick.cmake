kvt_add_bench(bench_match_tick ${CMAKE_CURRENT_SOURCE_DIR}/bench_match_tick.cpp)
find_package(Eigen3 REQUIRED NO_MODULE)
target_link_libraries(bench_match_tick PRIVATE kvt_matchtool kvt_datagen Eigen3::Eigen)
