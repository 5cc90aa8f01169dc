# The package decompressor against zlib's inflate on the same content.
find_package(ZLIB REQUIRED)
kvt_add_bench(bench_decompressor ${CMAKE_CURRENT_SOURCE_DIR}/bench_decompressor.cpp)
target_link_libraries(bench_decompressor PRIVATE kvt_datawriters kvt_core ZLIB::ZLIB)
