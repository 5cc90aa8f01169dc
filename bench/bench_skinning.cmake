# Skinning of a frame's meshes, both paths, against Eigen's Matrix4f × Vector4f over the same data.
find_package(Eigen3 REQUIRED NO_MODULE)
kvt_add_bench(bench_skinning ${CMAKE_CURRENT_SOURCE_DIR}/bench_skinning.cpp)
target_link_libraries(bench_skinning PRIVATE kvt_drawscenes Eigen3::Eigen)
