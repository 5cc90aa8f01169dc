# The movie decoders against libmpeg2 and libavcodec, linked as peers and run in the same process.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVT_MOVIE_PEERS REQUIRED IMPORTED_TARGET libmpeg2 libmpeg2convert libavcodec libavutil)
kvt_add_bench(bench_movie ${CMAKE_CURRENT_SOURCE_DIR}/bench_movie.cpp)
target_link_libraries(bench_movie PRIVATE kvt_movie kvt_datawriters PkgConfig::KVT_MOVIE_PEERS)
