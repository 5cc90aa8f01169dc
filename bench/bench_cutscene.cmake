# The cut-scene manager's tick with five playing cut-scenes, and the script parser against an
# istringstream tokenizer.
kvt_add_bench(bench_cutscene ${CMAKE_CURRENT_SOURCE_DIR}/bench_cutscene.cpp)
target_link_libraries(bench_cutscene PRIVATE kvt_camera kvt_datawriters)
