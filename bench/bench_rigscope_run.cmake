# The reporter's whole run against lshw, the usual Linux hardware lister.
kvt_add_bench(bench_rigscope_run ${CMAKE_CURRENT_SOURCE_DIR}/bench_rigscope_run.cpp)
add_dependencies(bench_rigscope_run rigscope rigscope_facts)
target_compile_definitions(bench_rigscope_run PRIVATE RIGSCOPE_BIN_DIR="$<TARGET_FILE_DIR:rigscope>")
