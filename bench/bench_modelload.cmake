# The model handler's checks, image and static buffers for the data set's stadium model, then its
# unload, on the null device, against a plain read of the same tables into vectors.
kvt_add_bench(bench_modelload ${CMAKE_CURRENT_SOURCE_DIR}/bench_modelload.cpp)
target_link_libraries(bench_modelload PRIVATE kvt_render kvt_datagen)
target_include_directories(bench_modelload PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
