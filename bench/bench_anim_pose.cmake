# The pose pass's work for 60 bound props (world matrices from each root, then the pose record)
# against straightforward Eigen on the same skeletons.
find_package(Eigen3 REQUIRED NO_MODULE)
kvt_add_bench(bench_anim_pose ${CMAKE_CURRENT_SOURCE_DIR}/bench_anim_pose.cpp)
target_link_libraries(bench_anim_pose PRIVATE kvt_anim kvt_datawriters Eigen3::Eigen)
