# RenderBridge::Update with every record valid, against the same blends written with Eigen.
find_package(Eigen3 REQUIRED NO_MODULE)
kvt_add_bench(bench_bridge ${CMAKE_CURRENT_SOURCE_DIR}/bench_bridge.cpp)
target_link_libraries(bench_bridge PRIVATE kvt_render Eigen3::Eigen)
target_include_directories(bench_bridge PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
