find_package(PkgConfig REQUIRED)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
kvt_add_bench(bench_texconvert ${CMAKE_CURRENT_SOURCE_DIR}/bench_texconvert.cpp)
target_link_libraries(bench_texconvert PRIVATE kvt_platform PkgConfig::PIXMAN)
