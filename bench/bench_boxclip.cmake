# BoxClipCodes over 10,000 boxes against one view projection, against Eigen's 4x4 product of the
# same corners and the plain five-plane frustum test.
find_package(Eigen3 REQUIRED NO_MODULE)
kvt_add_bench(bench_boxclip ${CMAKE_CURRENT_SOURCE_DIR}/bench_boxclip.cpp)
target_link_libraries(bench_boxclip PRIVATE kvt_core Eigen3::Eigen)
target_include_directories(bench_boxclip PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
