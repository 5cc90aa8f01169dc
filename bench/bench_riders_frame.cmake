# One world pass of the riders', balls', sparks' and depth-of-field renderers on the null device,
# against the 60 Hz frame, with the heap bytes its frames allocate.
kvt_add_bench(bench_riders_frame ${CMAKE_CURRENT_SOURCE_DIR}/bench_riders_frame.cpp)
target_link_libraries(bench_riders_frame PRIVATE kvt_render kvt_datawriters)
target_include_directories(bench_riders_frame PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# 15 palettes of 30 nodes from pose records, against the same with Eigen's quaternions and products.
find_package(Eigen3 3.3 QUIET NO_MODULE)
if(TARGET Eigen3::Eigen)
  kvt_add_bench(bench_palette ${CMAKE_CURRENT_SOURCE_DIR}/bench_palette.cpp)
  target_link_libraries(bench_palette PRIVATE kvt_render Eigen3::Eigen)
  target_include_directories(bench_palette PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endif()
# The power-ups' Update with 512 sparks and five active power-ups, against a plain
# structure-of-arrays loop of the same ageing and motion.
kvt_add_bench(bench_sparks ${CMAKE_CURRENT_SOURCE_DIR}/bench_sparks.cpp)
target_link_libraries(bench_sparks PRIVATE kvt_render)
target_include_directories(bench_sparks PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
