# Matrix44_Multiply, both paths, against Eigen's 4x4 float product.
find_package(Eigen3 REQUIRED NO_MODULE)
kvt_add_bench(bench-matrix44 ${CMAKE_CURRENT_SOURCE_DIR}/matrix44.cpp)
target_link_libraries(bench-matrix44 PRIVATE kvt_core Eigen3::Eigen)
