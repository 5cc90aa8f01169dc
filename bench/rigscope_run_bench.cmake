# The reporter's whole run against lshw, the usual Linux hardware lister.
kvt_add_bench(bench-rigscope_run_bench ${CMAKE_CURRENT_SOURCE_DIR}/rigscope_run_bench.cpp)
add_dependencies(bench-rigscope_run_bench rigscope rigscope_facts)
target_compile_definitions(bench-rigscope_run_bench PRIVATE RIGSCOPE_BIN_DIR="$<TARGET_FILE_DIR:rigscope>")
