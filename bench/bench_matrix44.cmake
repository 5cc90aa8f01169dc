# Matrix44_Multiply, both paths, against Eigen's 4x4 float product.
find_package(Eigen3 REQUIRED NO_MODULE)
kvt_add_bench(bench_matrix44 ${CMAKE_CURRENT_SOURCE_DIR}/bench_matrix44.cpp)
target_link_libraries(bench_matrix44 PRIVATE kvt_core Eigen3::Eigen)
