# GameRender::SetupRegions and PrepareView per frame, one view and the split, against glm's
# look-at and the two perspectives with the same products and the five planes per view.
kvt_add_bench(bench_views ${CMAKE_CURRENT_SOURCE_DIR}/bench_views.cpp)
target_link_libraries(bench_views PRIVATE kvt_render)
target_include_directories(bench_views PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
