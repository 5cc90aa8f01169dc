# The place-holder list's update against a straightforward sqrt + partial_sort selection.
kvt_add_bench(bench_placeholders ${CMAKE_CURRENT_SOURCE_DIR}/bench_placeholders.cpp)
target_link_libraries(bench_placeholders PRIVATE kvt_audio kvt_datawriters)
