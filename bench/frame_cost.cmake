kvt_add_bench(bench-frame_cost ${CMAKE_CURRENT_SOURCE_DIR}/frame_cost.cpp)
target_link_libraries(bench-frame_cost PRIVATE kvt_game)
