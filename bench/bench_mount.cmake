# Mounting 2,000 small files as a package and as a loose folder against a plain read loop.
kvt_add_bench(bench_mount ${CMAKE_CURRENT_SOURCE_DIR}/bench_mount.cpp)
target_link_libraries(bench_mount PRIVATE kvt_datawriters kvt_core)
