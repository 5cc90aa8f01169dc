# movtool frames against ffmpeg and ccdtool decompress against gzip, as whole processes.
kvt_add_bench(bench_tool_runs ${CMAKE_CURRENT_SOURCE_DIR}/bench_tool_runs.cpp)
add_dependencies(bench_tool_runs movtool ccdtool)
target_compile_definitions(bench_tool_runs PRIVATE KVT_BIN_DIR="$<TARGET_FILE_DIR:movtool>")
