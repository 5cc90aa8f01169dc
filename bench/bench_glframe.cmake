# The draw-queue frame of 10,000 records through Scene::End on the GL back end, against as many
# bare indexed draws in the same context.
kvt_add_bench(bench_glframe ${CMAKE_CURRENT_SOURCE_DIR}/bench_glframe.cpp)
target_link_libraries(bench_glframe PRIVATE kvt_platform)
