kvt_add_bench(bench-present_cost ${CMAKE_CURRENT_SOURCE_DIR}/present_cost.cpp)
target_link_libraries(bench-present_cost PRIVATE kvt_host)
